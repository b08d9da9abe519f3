// The name's lock on Windows: a byte-range lock on a file in the machine's common
// application data folder, holding the holder's process number for the next one to
// name. The system lets the lock go with the process, however it ends.
#include "platform/PortNameLock.h"

#include <windows.h>

#include <cstdlib>

#include "platform/PortLocation.h"
#include "platform/PortSettings.h"
#include "platform/SystemError.h"
#include "platform/WideText.h"

namespace norvell {

namespace {

// Far beyond the number written at the start of the file, which a reader reads unlocked.
constexpr DWORD LockOffset = 1u << 30;

// Common to every user of the machine (ProgramData), else this user's temporary folder.
std::wstring LockFolder()
{
    wchar_t base[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"ProgramData", base, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        n = GetTempPathW(MAX_PATH, base);
    std::wstring folder(base, n);
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    folder += L"Norvell Loader";
    CreateDirectoryW(folder.c_str(), nullptr);  // there already is no failure
    return folder;
}

std::string ProcessName(DWORD pid)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    wchar_t path[MAX_PATH];
    DWORD size = MAX_PATH;
    std::string name;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) {
        const std::wstring full(path, size);
        name = Utf8FromWide(full.substr(full.find_last_of(L"\\/") == std::wstring::npos ? 0 : full.find_last_of(L"\\/") + 1));
    }
    CloseHandle(process);
    return name;
}

// "PID (NAME)" of the process whose number the file holds, or empty; the holder
// writes it just after taking the lock, so a reader that came in between waits a moment.
std::string Holder(HANDLE file)
{
    char text[32] = {};
    for (int tries = 0; tries < 40; ++tries) {
        OVERLAPPED at {};
        DWORD n = 0;
        if (ReadFile(file, text, sizeof text - 1, &n, &at) && n > 0) {
            text[n] = '\0';
            break;
        }
        Sleep(5);
    }
    const long pid = std::strtol(text, nullptr, 10);
    if (pid <= 0)
        return {};
    const std::string name = ProcessName(static_cast<DWORD>(pid));
    return std::to_string(pid) + (name.empty() ? std::string() : " (" + name + ")");
}

[[noreturn]] void Refuse(DWORD code, std::string detail)
{
    ECommError failure(CommAccessError, static_cast<int>(code));
    failure.Detail = std::move(detail);
    throw failure;
}

}  // namespace

struct PortNameLock::System {
    ~System()
    {
        if (File != INVALID_HANDLE_VALUE)
            CloseHandle(File);  // lets the lock go
    }
    HANDLE File = INVALID_HANDLE_VALUE;
};

std::string DeviceNameKey(const std::string& name)
{
    std::string device = line::SystemLocation(name);
    if (device.rfind("\\\\.\\", 0) == 0)
        device.erase(0, 4);
    for (char& c : device)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return device;
}

PortNameLock::PortNameLock(const std::string& name) : Held(std::make_unique<System>())
{
    const std::string canonical = CanonicalName(name);
    const std::wstring path = LockFolder() + L"\\" + WideFromUtf8(FileNameFor(canonical));
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool writable = file != INVALID_HANDLE_VALUE;
    if (!writable && GetLastError() == ERROR_ACCESS_DENIED)  // another user's: it can still be locked, if not written
        file = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        Refuse(error, canonical + ": the lock of its name cannot be made: " + Utf8FromWide(path) + ": " + SystemErrorText(static_cast<int>(error)));
    }
    Held->File = file;
    OVERLAPPED range {};
    range.Offset = LockOffset;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const DWORD error = GetLastError();
        const bool busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
        const DWORD code = busy ? ERROR_SHARING_VIOLATION : error;
        Refuse(code, busy ? NameHeldDetail(canonical, static_cast<int>(code), Holder(file))
                          : canonical + ": " + SystemErrorText(static_cast<int>(code)));
    }
    if (!writable)
        return;
    // A holder that cannot write its number still holds the name; it only goes unnamed.
    const std::string pid = std::to_string(GetCurrentProcessId()) + "\r\n";
    OVERLAPPED start {};
    DWORD written = 0;
    if (WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, &start)) {
        LARGE_INTEGER end {};
        end.QuadPart = static_cast<LONGLONG>(written);
        if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN))
            SetEndOfFile(file);
    }
}

PortNameLock::~PortNameLock() = default;

}  // namespace norvell
