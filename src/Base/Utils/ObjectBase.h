#pragma once

#include <cstddef>
#include <new>

#include "quarn/types.h"

namespace Ostrel {

// The pool index that means the ordinary heap.
constexpr int kHeapPoolIndex = -1;

// The base of the framework's allocatable objects. `new (iPoolIndex) T` takes the memory from a numbered pool of the
// memory manager, whose chunks must hold sizeof(T), or from the heap for kHeapPoolIndex, and yields null when there is
// none. A plain `new` or std::make_unique uses the heap and throws. `delete` returns the memory to where it came from,
// which a header in front of the object records. Objects are aligned to 16 bytes.
//
// A pooled object has to be deleted before its pool is released. The last Fini of the core releases every pool.
class QUARN_API CObjectBase {
public:
    virtual ~CObjectBase();

    static void* operator new(size_t size, int iPoolIndex) noexcept;
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(size_t size);
    static void operator delete(void* pObject) noexcept;
    static void operator delete(void* pObject, int iPoolIndex) noexcept;
    static void operator delete(void* pObject, const std::nothrow_t&) noexcept;
};

// The same for the private parts of classes.
class QUARN_API CObjectBasePrivate {
public:
    virtual ~CObjectBasePrivate();

    static void* operator new(size_t size, int iPoolIndex) noexcept;
    static void operator delete(void* pPart) noexcept;
    static void operator delete(void* pPart, int iPoolIndex) noexcept;
};

}  // namespace Ostrel
