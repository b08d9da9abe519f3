/*
 * Everything here works in memory: the view turns each call into a tagged line of one log, the
 * port keeps its own flags, counters and bytes, and the clock returns a settable moment. The port
 * writes nothing to the view's log, so the order between the two is not recorded. Failures are
 * scripted through the port's optional fields, and the frame builders supply the bytes of
 * requests.
 */
#pragma once

// Fakes for the session's surroundings: a view and a port that record what the
// session does to them, in order, so tests can check sequences like "box, then stop".

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Clock.h"
#include "protocol/PortWriter.h"
#include "protocol/SessionView.h"

namespace norvell::test {

using Bytes = std::vector<std::uint8_t>;

class RecordingView : public SessionView {
public:
    void SetStatus(const std::string& text) override { Log.push_back("status:" + text); }
    void ShowProgress(int percent) override
    {
        Progress.push_back(percent);
        Log.push_back("progress:" + std::to_string(percent));
    }
    void SetControls(bool idle) override { Log.push_back(idle ? "idle" : "busy"); }
    // A window's box: error for a fault, info for success, none for a stop.
    void SessionEnded(const SessionOutcome& outcome) override
    {
        // Outcomes takes every ending, a stop included; Boxes takes only those that show a box.
        Outcomes.push_back(outcome);
        if (outcome.Kind == OutcomeKind::Stopped) {
            Log.push_back("ended:stopped");
            return;
        }
        // A fault with text "X" becomes "error:X" in Boxes and "box:error:X" in Log.
        Boxes.push_back(std::string(outcome.Kind == OutcomeKind::Success ? "info" : "error") + ":" + outcome.Text);
        Log.push_back("box:" + Boxes.back());
    }

    // Matches at the start of an entry only and keeps the log's order; an empty prefix returns the
    // whole log.
    std::vector<std::string> Entries(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& e : Log)
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e);
        return out;
    }

    std::vector<std::string> Log;
    std::vector<std::string> Boxes;
    std::vector<SessionOutcome> Outcomes;
    std::vector<int> Progress;
};

class RecordingPort : public PortWriter {
public:
    void Open() override
    {
        // Thrown at each Open until the test resets it, with IsOpen and Opens left as they were.
        if (OpenError)
            throw *OpenError;
        if (IsOpen)
            throw ECommError("Port already assigned (open)", -1);
        IsOpen = true;
        ++Opens;
    }
    void Close() override { IsOpen = false; }
    void Purge() override { ++Purges; }
    int Write(const std::uint8_t* buffer, int count) override
    {
        // Only noted, not refused: the bytes are still recorded, and the flag stays set after a
        // later Open.
        if (!IsOpen)
            WrittenWhileClosed = true;
        // A write that would pass the limit fails whole. With a limit of 10 and 8 bytes written, 2
        // more are accepted, but 3 throw and leave 8.
        if (WriteFailsAfter && Written.size() + count > *WriteFailsAfter)
            throw ECommError("Write error", 5);
        Written.insert(Written.end(), buffer, buffer + count);
        return count;
    }
    bool IsOpen = false;
    int Opens = 0;
    int Purges = 0;
    bool WrittenWhileClosed = false;
    std::optional<ECommError> OpenError;
    std::optional<std::size_t> WriteFailsAfter;
    Bytes Written;
};

// Time stands still between reads unless the test changes Date or Time.
class FixedClock : public Clock {
public:
    LocalDateTime LocalNow() override
    {
        ++Reads;
        return {Date, Time};
    }
    CalendarDate Date{2002, 1, 31};
    TimeOfDay Time{9, 51, 54};
    int Reads = 0;
};

// Request frames as the box sends them.
inline Bytes StartFrame() { return {0x02, 0x01, 0x03}; }
inline Bytes EndFrame() { return {0x02, 0x03, 0x03}; }
// Both numbers go low byte first: length 0x0100 and offset 0x00010200 give 02 02 00 01 00 02 01 00
// 03.
inline Bytes DataFrame(std::uint16_t length, std::uint32_t offset)
{
    return {0x02, 0x02,
            static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 24),
            0x03};
}
inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace norvell::test
