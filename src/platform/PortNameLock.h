#pragma once

// A port's name held for a whole run, whether its device is there or not, so that
// two loaders never serve one name: a station waiting for an adapter that is out must
// not share the next one plugged in with another station waiting on the same name.
// The device's own lock (flock, or Windows' exclusive open) holds only while it is
// there. One definition per system (PortNameLockLinux.cpp, PortNameLockWin32.cpp).

#include <memory>
#include <string>

namespace norvell {

class PortNameLock {
public:
    // Takes the lock on name's canonical form, or raises ECommError with the system's
    // code for a busy port (the Part's open error text) and, in its detail, the
    // process that holds it.
    explicit PortNameLock(const std::string& name);
    ~PortNameLock();
    PortNameLock(const PortNameLock&) = delete;
    PortNameLock& operator=(const PortNameLock&) = delete;

    // What the lock is keyed by: the device the name opens, as an absolute path
    // written plainly (Linux), or the device's name in capitals (Windows); a network
    // port's server and port, in one case. A name is not followed through links: it is
    // the same key whether its device is there or not.
    static std::string CanonicalName(const std::string& name);
    // The lock's file name for a canonical name: readable, and unique to it.
    static std::string FileNameFor(const std::string& canonical);

private:
    struct System;
    std::unique_ptr<System> Held;
};

// A device's name as its system keys it (PortNameLockLinux.cpp, PortNameLockWin32.cpp).
std::string DeviceNameKey(const std::string& name);

// The detail of a refusal: "PATH: WORDS; another loader holds this port's name: process PID (NAME)".
std::string NameHeldDetail(const std::string& name, int code, const std::string& holder);

}  // namespace norvell
