#include "tests/support/Module.h"

#include <dlfcn.h>

namespace Testing {

Module::Module(const std::string& path) : m_handle(dlopen(path.c_str(), RTLD_NOW)) {}

Module::~Module()
{
    if (m_handle) {
        dlclose(m_handle);
    }
}

bool Module::IsLoaded(const std::string& path)
{
    void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    return handle && dlclose(handle) == 0;
}

void* Module::Address(const char* name) const
{
    return dlsym(m_handle, name);
}

}  // namespace Testing
