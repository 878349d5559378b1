/* The types and linkage that the storage and the information-publishing interface share. */
#ifndef QUARN_TYPES_H
#define QUARN_TYPES_H

#include <stdint.h>

/* BOOL, LONG and DWORD are 32 bits wide on every platform. A Windows host sees them spelled as windows.h spells them,
 * so that either header may come first. */
#if !defined(_WINDEF_)
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
#if defined(_WIN32) && !defined(QUARN_BUILDING_LIBRARY) && !defined(QUARN_FIXED_WIDTH_TYPES)
typedef unsigned long DWORD;
typedef long LONG;
#else
typedef uint32_t DWORD;
typedef int32_t LONG;
#endif
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#if !defined(_WIN32)
#define QUARN_API __attribute__((visibility("default")))
#elif defined(QUARN_BUILDING_LIBRARY)
#define QUARN_API /* the linker is told what to export */
#else
#define QUARN_API __declspec(dllimport)
#endif

/* The handle that names nothing; calls that make a handle return it on failure. */
#define SDK_INVALID_ID (-1)

/* An address and port. A ':' in the text selects IPv6. Where a host name is allowed, only a name with a dot and a
 * letter (such as camera.example.com) is resolved; any other text is taken as an address, so localhost fails with 17.
 */
typedef struct NET_QUARN_HOST_ADDR {
    char szIP[128];
    WORD wPort; /* host byte order */
    BYTE byRes[2];
} NET_QUARN_HOST_ADDR;

#endif /* QUARN_TYPES_H */
