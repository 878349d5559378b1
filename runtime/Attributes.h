#pragma once

// Has the compiler check a printf-style call. MinGW's plain "printf" would mean the dialect of the system's C library.
#if defined(__clang__)
#define ZRT_PRINTF_FORMAT(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define ZRT_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(gnu_printf, format_index, first_argument)))
#endif
