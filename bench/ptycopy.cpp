// ptycopy FILE: copies FILE through a pseudo-terminal in 32 KiB writes, as fast as
// it goes, and prints the seconds it took: the floor any loader's wire time has.

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ptycopy FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int master = -1, slave = -1;
    termios raw {};
    // In raw mode the terminal passes bytes on unchanged. With output processing a newline could
    // become two bytes, and the count read would no longer match the file's size.
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0)
        return 1;
    const auto t0 = std::chrono::steady_clock::now();
    // Writing needs its own thread: a pseudo-terminal buffers only a little, so a write of a large
    // file blocks until the other end is read.
    std::thread writer([&] {
        for (std::size_t off = 0; off < data.size();) {
            const ssize_t n = write(slave, data.data() + off, std::min<std::size_t>(32768, data.size() - off));
            if (n < 0)
                return;
            // A write may take fewer bytes than offered, so the offset moves by what was taken.
            off += static_cast<std::size_t>(n);
        }
    });
    std::vector<char> buf(65536);
    std::size_t got = 0;
    // The byte count ends the loop, since the slave side stays open and gives no end of file.
    while (got < data.size()) {
        const ssize_t n = read(master, buf.data(), buf.size());
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    writer.join();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.6f\n", secs);
    return got == data.size() ? 0 : 1;
}
