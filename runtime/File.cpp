#include "runtime/File.h"

#include <algorithm>
#include <cstring>

void ZRT_NormalizeDirPath(char* pPath)
{
    if (!pPath) {
        return;
    }
    char* pEnd = pPath + std::strlen(pPath);
    std::replace(pPath, pEnd, '\\', '/');
    if (pEnd == pPath || pEnd[-1] != '/') {
        pEnd[0] = '/';
        pEnd[1] = '\0';
    }
}
