// The arguments as the system gives them: bytes, passed on unchanged.
#include "LoaderMain.h"

int main(int argc, char** argv)
{
    return norvell::load::LoaderMain(std::vector<std::string>(argv, argv + argc));
}
