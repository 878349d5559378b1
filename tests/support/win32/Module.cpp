#include "tests/support/Module.h"

#include <windows.h>

namespace Testing {

Module::Module(const std::string& path) : m_handle(LoadLibraryA(path.c_str())) {}

Module::~Module()
{
    if (m_handle) {
        FreeLibrary(static_cast<HMODULE>(m_handle));
    }
}

bool Module::IsLoaded(const std::string& path)
{
    return GetModuleHandleA(path.substr(path.rfind('/') + 1).c_str()) != nullptr;
}

void* Module::Address(const char* name) const
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

}  // namespace Testing
