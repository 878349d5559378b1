#include <quarn/qips.h>
#include <quarn/qss.h>

int main(void)
{
    NET_QUARN_SS_INIT_PARAM param = {0};
    param.byDBMode = NET_QUARN_SS_DB_NONE;
    return NET_QSS_Init_V11(&param) && NET_QIPS_Init() && NET_QSS_Fini() && NET_QIPS_Fini() ? 0 : 1;
}
