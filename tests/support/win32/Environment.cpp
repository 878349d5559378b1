#include "tests/support/Environment.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <cstdlib>

namespace Testing {

void* LibraryFunction(const std::string& library, const char* name)
{
    const HMODULE module = LoadLibraryA(library.c_str());
    return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

bool OnWindows()
{
    return true;
}

size_t ThreadCount()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    size_t count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    }
    CloseHandle(snapshot);
    return count;
}

// Wine's GetProcessHandleCount always answers 0, so this probes the handle values, which are small multiples of four.
size_t DescriptorCount()
{
    constexpr uintptr_t kProbed = 2048;
    size_t count = 0;
    for (uintptr_t i = 1; i <= kProbed; ++i) {
        DWORD flags = 0;
        count += GetHandleInformation(reinterpret_cast<HANDLE>(4 * i), &flags) != 0;
    }
    return count;
}

size_t ResidentBytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

size_t HeapBytes()
{
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    size_t bytes = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        HeapLock(heaps[i]);
        for (PROCESS_HEAP_ENTRY entry{}; HeapWalk(heaps[i], &entry);) {
            bytes += entry.wFlags & PROCESS_HEAP_ENTRY_BUSY ? entry.cbData : 0;
        }
        HeapUnlock(heaps[i]);
    }
    return bytes;
}

double ProcessorSeconds()
{
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto seconds = [](FILETIME time) { return (time.dwHighDateTime * 4294967296.0 + time.dwLowDateTime) / 1e7; };
    return seconds(kernel) + seconds(user);
}

void RaiseDescriptorLimit() {}

void SetVariable(const std::string& name, const std::string& value)
{
    _putenv_s(name.c_str(), value.c_str());
}

}  // namespace Testing
