// Prints the ANSI code page that Wine gave this process, so that a test can see
// which code page the loader beside it runs under.
#include <windows.h>

#include <cstdio>

int main()
{
    std::printf("%u\n", GetACP());
    return 0;
}
