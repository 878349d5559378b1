#pragma once

#include <string>
#include <vector>

#include "http/Server/HttpConnectionParam.h"
#include "src/Base/Transmit/ServerLinkTypes.h"
#include "src/Base/Utils/Gate.h"
#include "src/Base/Utils/MemberBase.h"

namespace Pellam {

class CHttpServerMgr;

// One HTTP or HTTPS listener: a TCP server link that only accepts, a timer proxy, and the settings of its connections.
// The connections themselves live in CHttpServerMgr. The settings do not change once the server link exists, so its
// threads read them without a lock.
class CHttpListenSession : public Ostrel::CMemberBase {
public:
    ~CHttpListenSession() override { Release(); }

    // pParam is a NET_PELLAM_HTTP_LISTEN_PARAM_EX whose address text and filter list have been checked.
    BOOL Start(void* pParam) override;
    BOOL Stop() override { return Release(); }

private:
    static BOOL ServerDataCallBack(void* pUserData, Ostrel::SERVER_LINK_MSG* pMsg);

    BOOL TakeSettings(const NET_PELLAM_HTTP_LISTEN_PARAM_EX& param);
    BOOL TakeTlsSettings(const NET_PELLAM_HTTP_LISTEN_PARAM_EX& param);
    void TakeFilters(const NET_PELLAM_URL_FILTER_LIST& list);
    BOOL CreateProxy(DWORD dwInterval);
    BOOL CreateServerLink(const NET_PELLAM_HTTP_LISTEN_PARAM& param);
    BOOL Accept(ZRT_SOCKET socket);
    BOOL Release();

    HTTP_CONNECTION_PARAM m_connection;
    std::vector<BYTE> m_alpnList;
    std::string m_certificateFile;
    std::string m_keyFile;
    std::string m_caFile;
    std::vector<NET_PELLAM_URL_FILTER> m_filters;
    NET_PELLAM_URL_FILTER_LIST m_filterList = {};

    CHttpServerMgr* m_pServerMgr = nullptr;
    Ostrel::CGate m_connections;  // each is inside from its start to its deletion
    int m_iServerLink = SDK_INVALID_ID;
};

}  // namespace Pellam
