#include <quarn/qips.h>
#include <quarn/qss.h>
#include <stdio.h>

/* Prints the version that the library reports, which the package's own has to match. */
int main(void)
{
    NET_QUARN_SS_INIT_PARAM param = {0};
    param.byDBMode = NET_QUARN_SS_DB_NONE;
    if (!NET_QSS_Init_V11(&param) || !NET_QIPS_Init()) {
        return 1;
    }
    const DWORD version = NET_QSS_GetBuildVersion();
    printf("%u.%u.%u.%u\n", (unsigned)(version >> 24), (unsigned)(version >> 16 & 0xFF),
           (unsigned)(version >> 8 & 0xFF), (unsigned)(version & 0xFF));
    return NET_QSS_Fini() && NET_QIPS_Fini() ? 0 : 1;
}
