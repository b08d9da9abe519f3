#pragma once

#include <string>
#include <utility>

#include "protocol/Texts.h"

namespace norvell {

// Which of the serial port's operations failed, as a value: what the port's own
// error texts (Texts.h) say, decided where the error is raised.
enum class CommStep { Other, AlreadyOpen, Access, InvalidHandle, Settings, Write, Read };

inline CommStep CommStepOf(const std::string& text)
{
    const std::pair<const char*, CommStep> steps[] = {
        {CommAlreadyOpen, CommStep::AlreadyOpen}, {CommAccessError, CommStep::Access}, {CommInvalidHandle, CommStep::InvalidHandle},
        {CommDcbError, CommStep::Settings},       {CommWriteError, CommStep::Write},   {CommReadError, CommStep::Read},
    };
    for (const auto& [said, step] : steps)
        if (text == said)
            return step;
    return CommStep::Other;
}

}  // namespace norvell
