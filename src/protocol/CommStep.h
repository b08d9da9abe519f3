#pragma once

#include <string>

#include "protocol/Texts.h"

namespace norvell {

// Which of the serial port's operations failed, as a value: what the port's own
// error texts (Texts.h) say, decided where the error is raised.
enum class CommStep { Other, AlreadyOpen, Access, InvalidHandle, Settings, Write, Read };

inline CommStep CommStepOf(const std::string& text)
{
    if (text == CommAlreadyOpen)
        return CommStep::AlreadyOpen;
    if (text == CommAccessError)
        return CommStep::Access;
    if (text == CommInvalidHandle)
        return CommStep::InvalidHandle;
    if (text == CommDcbError)
        return CommStep::Settings;
    if (text == CommWriteError)
        return CommStep::Write;
    if (text == CommReadError)
        return CommStep::Read;
    return CommStep::Other;
}

}  // namespace norvell
