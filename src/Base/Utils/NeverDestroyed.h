#pragma once

#include <new>

namespace Ostrel {

// For a function's static object that threads may still use while the process exits, as they do when a host never
// calls Fini. The destructor is not run, so a T at rest should hold nothing on the heap.
template <typename T>
class CNeverDestroyed {
public:
    CNeverDestroyed() { ::new (m_storage) T(); }
    CNeverDestroyed(const CNeverDestroyed&) = delete;
    CNeverDestroyed& operator=(const CNeverDestroyed&) = delete;

    T* Get() { return std::launder(reinterpret_cast<T*>(m_storage)); }
    T* operator->() { return Get(); }
    T& operator*() { return *Get(); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

}  // namespace Ostrel
