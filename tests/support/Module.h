#pragma once

#include <string>

namespace Testing {

// A shared library that is loaded for a scope, as a host with plug-ins loads it.
class Module {
public:
    explicit Module(const std::string& path);
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module();

    static bool IsLoaded(const std::string& path);

    explicit operator bool() const { return m_handle != nullptr; }

    template <typename Function>
    Function* Find(const char* name) const
    {
        return reinterpret_cast<Function*>(Address(name));
    }

private:
    void* Address(const char* name) const;

    void* m_handle;
};

}  // namespace Testing
