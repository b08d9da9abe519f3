// openers DEVICE...: the loader's look for other programs that hold its ports, alone:
// prints the CPU seconds it took, and how many processes and descriptors it went
// through (as many as this user may see), so that a start-up's cost can be told apart
// from the rest of the loader's.

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/PortList.h"

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> devices(argv + 1, argv + argc);
    const double before = CpuSeconds();
    const auto users = norvell::OtherPortUsers(devices);
    const double took = CpuSeconds() - before;
    std::size_t found = 0;
    for (const auto& u : users)
        found += u.size();
    std::printf("%.6f %zu\n", took, found);
    return 0;
}
