#pragma once

// Whether the build runs under a sanitizer, which GCC and Clang each announce in their own way.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZRT_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define ZRT_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZRT_ADDRESS_SANITIZER)
#define ZRT_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(ZRT_THREAD_SANITIZER)
#define ZRT_THREAD_SANITIZER 1
#endif

// Either of them, whose allocator and stacks differ from the system's.
#if defined(ZRT_ADDRESS_SANITIZER) || defined(ZRT_THREAD_SANITIZER)
#define ZRT_SANITIZER 1
#endif
