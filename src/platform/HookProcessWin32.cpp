// The command in a job object of its own, so that it and everything it starts can
// be killed at once; the job kills what is left of it when its handle is closed.
// cmd.exe gets a hidden console of its own: the loader's Ctrl-C is the loader's.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <optional>

#include "platform/HookProcess.h"
#include "platform/SystemError.h"
#include "platform/WideText.h"

namespace norvell {

namespace {

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : Value(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void Close()
    {
        if (Value)
            CloseHandle(Value);
        Value = nullptr;
    }
    HANDLE Value;
};

// Handles are inherited by every process made while they are inheritable: only one
// command's are at any time, so no command holds another's output open.
std::mutex Inheriting;

std::wstring Upper(std::wstring name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return name;
}

// The loader's environment with the record's variables in place of any of the same
// name (names are not case-sensitive), sorted by name as the system keeps it.
std::wstring EnvironmentBlock(const HookVariables& extra)
{
    std::map<std::wstring, std::wstring> entries;  // by upper-case name
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
            // Names such as "=C:" begin with their equals sign.
            const wchar_t* equals = wcschr(entry + 1, L'=');
            const std::wstring name = equals ? std::wstring(entry, equals) : std::wstring(entry);
            entries[Upper(name)] = entry;
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : extra) {
        const std::wstring wide = WideFromUtf8(name);
        entries[Upper(wide)] = wide + L"=" + WideFromUtf8(value);
    }
    std::wstring block;
    for (const auto& [name, entry] : entries)
        block.append(entry).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

std::wstring CommandInterpreter()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"ComSpec", path, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        return path;
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    return std::wstring(path, length < MAX_PATH ? length : 0) + L"\\cmd.exe";
}

DWORD MillisecondsUntil(std::chrono::steady_clock::time_point limit)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(left, 0, 1000 * 1000 * 1000));
}

HookEnd CannotStart(const std::string& what)
{
    const DWORD error = GetLastError();
    return {HookEnd::Kind::CannotStart, static_cast<int>(error), what + ": " + SystemErrorText(static_cast<int>(error))};
}

}  // namespace

struct HookProcess::System {
    Handle Hurried{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

HookProcess::HookProcess() : Parts(std::make_unique<System>()) {}
HookProcess::~HookProcess() = default;

void HookProcess::Hurry()
{
    SetEvent(Parts->Hurried.Value);
}

HookEnd HookProcess::Run(const std::string& command, const HookVariables& extra, std::chrono::steady_clock::time_point limit,
                         const std::function<void(const char*, std::size_t)>& output)
{
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.Value)
        return CannotStart("cannot make a job for it");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.Value, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return CannotStart("cannot make a job for it");

    // /s: the text between the outer quotes is the command, exactly as the operator wrote it.
    const std::wstring interpreter = CommandInterpreter();
    std::wstring line = L"\"" + interpreter + L"\" /d /s /c \"" + WideFromUtf8(command) + L"\"";
    std::wstring environment = EnvironmentBlock(extra);
    Handle out, process, thread;
    {
        std::lock_guard<std::mutex> guard(Inheriting);
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0))
            return CannotStart("cannot make a pipe for its output");
        out.Value = readEnd;
        Handle in(writeEnd);
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        Handle nothing(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr));
        if (!nothing.Value)
            return CannotStart("cannot open NUL for its input");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nothing.Value;
        startup.hStdOutput = in.Value;
        startup.hStdError = in.Value;
        PROCESS_INFORMATION made{};
        if (!CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE,
                            CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr, &startup, &made))
            return CannotStart(Utf8FromWide(interpreter));
        process.Value = made.hProcess;
        thread.Value = made.hThread;
    }
    if (!AssignProcessToJobObject(job.Value, process.Value)) {
        const HookEnd failed = CannotStart("cannot put it in a job");
        TerminateProcess(process.Value, 1);
        return failed;
    }
    ResumeThread(thread.Value);
    thread.Close();

    // Anonymous pipes have no overlapped reads: a thread of its own reads the output to
    // its end, which comes when every process of the job has closed it.
    struct Reading {
        HANDLE From;
        const std::function<void(const char*, std::size_t)>& To;
    } reading{out.Value, output};
    Handle reader(CreateThread(nullptr, 64 * 1024, [](void* context) -> DWORD {
        const Reading& r = *static_cast<Reading*>(context);
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(r.From, buffer, sizeof buffer, &n, nullptr) && n > 0)
            r.To(buffer, n);
        return 0;
    }, &reading, 0, nullptr));
    if (!reader.Value) {
        const HookEnd failed = CannotStart("cannot read its output");
        TerminateJobObject(job.Value, 1);
        return failed;
    }
    // The run ends with cmd.exe: what stayed in the job is killed then.
    std::optional<HookEnd::Kind> killed;
    const HANDLE handles[2] = {process.Value, Parts->Hurried.Value};
    const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, MillisecondsUntil(limit));
    if (woke != WAIT_OBJECT_0)
        killed = woke == WAIT_OBJECT_0 + 1 ? HookEnd::Kind::Ended : HookEnd::Kind::TimedOut;
    TerminateJobObject(job.Value, 1);
    // The output to its end, for a moment only.
    for (DWORD grace = 200; WaitForSingleObject(reader.Value, grace) != WAIT_OBJECT_0; grace = 100)
        CancelSynchronousIo(reader.Value);
    if (killed)
        return {*killed};
    DWORD code = 0;
    GetExitCodeProcess(process.Value, &code);
    return {HookEnd::Kind::Exited, static_cast<int>(code)};
}

}  // namespace norvell
