// stopwait IMAGE DEVICE: the smallest blocking stop-and-wait loader, as a yardstick:
// read a request, pread the block, write it. No checks beyond the frames. Prints its
// own seconds from the first start request to the clock stamp's last byte, as the
// loader's record counts them: the box's time after that is none of the loader's.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "protocol/ClockStamp.h"
#include "platform/SystemClock.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const int image = open(argv[1], O_RDONLY);
    const int line = open(argv[2], O_RDWR | O_NOCTTY);
    if (image < 0 || line < 0)
        return 1;
    termios tio {};
    tcgetattr(line, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(line, TCSANOW, &tio);
    static std::uint8_t block[65536];
    std::uint8_t frame[16];
    std::size_t have = 0;
    std::chrono::steady_clock::time_point started{};
    for (;;) {
        const ssize_t n = read(line, frame + have, sizeof frame - have);
        if (n <= 0)
            return 1;
        have += static_cast<std::size_t>(n);
        while (have > 0 && frame[0] != 0x02)  // resynchronise on STX
            std::memmove(frame, frame + 1, --have);
        const std::size_t size = have >= 2 && frame[1] == 0x02 ? 9 : 3;
        if (have < size)
            continue;
        if (frame[1] == 0x01) {
            if (started == std::chrono::steady_clock::time_point{})
                started = std::chrono::steady_clock::now();
            const std::uint8_t reply[] = {0x02, 0x01, 0x0A, 0x03};
            write(line, reply, sizeof reply);
        } else if (frame[1] == 0x02) {
            const std::size_t length = frame[2] | frame[3] << 8;
            const off_t offset = frame[4] | frame[5] << 8 | frame[6] << 16 | static_cast<off_t>(frame[7]) << 24;
            write(line, block, static_cast<std::size_t>(pread(image, block, length, offset)));
        } else {
            norvell::SystemClock clock;
            const auto stamp = norvell::ClockStamp(clock);
            write(line, stamp.data(), stamp.size());
            tcdrain(line);
            std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            return 0;
        }
        have -= size;
        std::memmove(frame, frame + size, have);
    }
}
