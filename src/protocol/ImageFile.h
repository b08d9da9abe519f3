#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace norvell {

// The runtime's input/output error: a code and its text ("File not found" is 2).
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(int code);
    // A system error that has no runtime code of its own meaning: its code and text.
    EInOutError(int code, const std::string& text);
    int ErrorCode;
};

// The text that goes with a runtime input/output error code.
std::string InOutErrorText(int code);

// A system's error as the runtime reports it: the runtime's code where one means
// the same (runtimeCode, 0 for none), else the system's own code and text.
EInOutError InOutErrorFor(int systemCode, int runtimeCode, const std::string& systemText);

// Runtime codes that the session itself raises.
inline constexpr int ReadBeyondEndOfFile = 100;

// The image being served: opened for reading only, read at the offsets asked.
class ImageFile {
public:
    virtual ~ImageFile() = default;

    // Raise EInOutError on failure.
    virtual void Open(const std::string& path) = 0;
    virtual void Close() = 0;
    virtual std::int64_t Size() = 0;
    // Reads exactly count bytes at offset; fewer available raises code 100.
    virtual void ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) = 0;
    // Whether the open file was written to, or grew or shrank, since Open. A file
    // renamed over or deleted meanwhile is unchanged: it is still the one opened.
    virtual bool Changed() { return false; }
    // Why no box may be given the image any more, asked at each start request before
    // its reply; empty while it may (a file of the window's always may).
    virtual std::string Unservable() { return {}; }
};

}  // namespace norvell
