#pragma once

#include <cstdlib>
#include <string>

namespace norvell::test {

// One variable of the test's environment, for as long as it lives; then what it was,
// or unset again.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : Name(name)
    {
        if (const char* before = std::getenv(name)) {
            Had = true;
            Before = before;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (Had)
            setenv(Name, Before.c_str(), 1);
        else
            unsetenv(Name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* Name;
    std::string Before;
    bool Had = false;
};

}  // namespace norvell::test
