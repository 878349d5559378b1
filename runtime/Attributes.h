#pragma once

// Has the compiler check a printf-style call. MinGW's plain "printf" would mean the dialect of the system's C library.
#if defined(__clang__)
#define ZRT_PRINTF_FORMAT(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define ZRT_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(gnu_printf, format_index, first_argument)))
#endif

// Marks a function that runs only when something has gone wrong, so that the compiler lays out the paths that call it
// away from the ones that run every time.
#define ZRT_COLD __attribute__((cold))
