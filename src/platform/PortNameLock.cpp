#include "platform/PortNameLock.h"

#include <cstdint>
#include <cstdio>

#include "platform/PortUrl.h"
#include "platform/SystemError.h"

namespace norvell {

// The name's last part, as far as it is plain, for a reader of the lock folder; the
// hash of the whole name keeps apart names that share it.
std::string PortNameLock::FileNameFor(const std::string& canonical)
{
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (const char c : canonical) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    const std::size_t slash = canonical.find_last_of("/\\");
    std::string tail;
    for (const char c : canonical.substr(slash == std::string::npos ? 0 : slash + 1))
        if (tail.size() < 40 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
            tail += c;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return "norvell-load-port-" + tail + "-" + hex + ".lock";
}

// A server's port is the same one under rfc2217:// and socket://, in any case.
std::string PortNameLock::CanonicalName(const std::string& name)
{
    if (!line::IsNetworkPortName(name))
        return DeviceNameKey(name);
    std::string error;
    const std::optional<line::NetworkPort> port = line::ParseNetworkPort(name, error);
    return port ? "network:" + port->Key() : name;
}

std::string NameHeldDetail(const std::string& name, int code, const std::string& holder)
{
    return name + ": " + SystemErrorText(code) + "; another loader holds this port's name"
           + (holder.empty() ? std::string() : ": process " + holder);
}

}  // namespace norvell
