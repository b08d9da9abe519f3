#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/DiskImageFile.h"

namespace norvell::test {

// The runtime's code that opening path fails with, or 0 if it opens.
inline int OpenErrorCode(const std::string& path)
{
    DiskImageFile file;
    try {
        file.Open(path);
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.what(), InOutErrorText(e.ErrorCode));
        return e.ErrorCode;
    }
    return 0;
}

}  // namespace norvell::test
