#include "ssl/Certificates.h"

#include <cstring>
#include <ctime>
#include <string_view>

#include "runtime/Clock.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Text.h"
#include "ssl/OpenSSLAPI.h"
#include "ssl/SSLLibraryLock.h"
#include "ssl/SSLTransTypes.h"

namespace Ostrel {
namespace {

constexpr int kAsn1UtcTime = 23;
constexpr int kAsn1GeneralizedTime = 24;
constexpr int kTmYearBase = 1900;

// Reads the fields of a time text from the left. Ok turns false at the first one that is out of range.
class CTimeText {
public:
    explicit CTimeText(std::string_view text) : m_rest(text) {}

    bool Ok() const { return m_bOk; }
    bool AtEnd() const { return m_rest.empty(); }
    bool AtDigit() const { return !AtEnd() && m_rest.front() >= '0' && m_rest.front() <= '9'; }

    bool Take(char c)
    {
        const bool bThere = !AtEnd() && m_rest.front() == c;
        m_rest.remove_prefix(bThere ? 1 : 0);
        return bThere;
    }

    // A group with too few digits counts as 0.
    int Number(int iDigits, int iMin, int iMax)
    {
        int iValue = 0;
        for (; iDigits > 0 && AtDigit(); --iDigits) {
            iValue = iValue * 10 + (m_rest.front() - '0');
            m_rest.remove_prefix(1);
        }
        iValue = iDigits == 0 ? iValue : 0;
        m_bOk = m_bOk && iValue >= iMin && iValue <= iMax;
        return iValue;
    }

    void SkipFraction() { m_rest.remove_prefix(std::min(m_rest.find_first_not_of(".,0123456789"), m_rest.size())); }

    // Minutes east of UTC.
    int Zone()
    {
        if (Take('Z')) {
            return 0;
        }
        const bool bWest = Take('-');
        m_bOk = m_bOk && (bWest || Take('+'));
        const int iHours = Number(2, 0, 12);
        const int iMinutes = iHours * 60 + Number(2, 0, 59);
        return bWest ? -iMinutes : iMinutes;
    }

private:
    std::string_view m_rest;
    bool m_bOk = true;
};

// From the start of year 0, a leap year, to the start of the given one.
constexpr int64_t DaysBeforeYear(int64_t year)
{
    return year * 365 + (year + 3) / 4 - (year + 99) / 100 + (year + 399) / 400;
}

int64_t SecondsSince1970(const std::tm& time)
{
    constexpr int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int iYear = time.tm_year + kTmYearBase;
    const int64_t leapDay = time.tm_mon > 1 ? DaysBeforeYear(iYear + 1) - DaysBeforeYear(iYear) - 365 : 0;
    const int64_t days =
        DaysBeforeYear(iYear) - DaysBeforeYear(1970) + kDaysBeforeMonth[time.tm_mon] + leapDay + time.tm_mday - 1;
    return ((days * 24 + time.tm_hour) * 60 + time.tm_min) * 60 + time.tm_sec;
}

SSL_CERT_TIME CalendarTime(const ASN1_TIME* pTime)
{
    constexpr int64_t kMicrosecondsPerSecond = 1000000;
    ZRT_TIME_EXP_T time{};
    if (ZRT_ExpTimeFromTime(Asn1TimeToTime(pTime) * kMicrosecondsPerSecond, 0, &time) != 0) {
        return {};
    }
    return {DWORD(time.year + kTmYearBase),
            DWORD(time.mon + 1),
            DWORD(time.mday),
            DWORD(time.hour),
            DWORD(time.min),
            DWORD(time.sec)};
}

// OpenSSL leaves out whole attributes that do not fit, so the name is rendered long and cut afterwards.
template <size_t N>
void CopyName(const X509_NAME* pName, char (&field)[N])
{
    char szLine[2048] = {};
    if (pName && OpenSSL().SSLTrans_X509_NAME_oneline(pName, szLine, int{sizeof(szLine)}, nullptr)) {
        FieldText(szLine).copy(field, N);
    }
}

}  // namespace

int64_t Asn1TimeToTime(const ASN1_TIME* pTime)
{
    if (!pTime || (pTime->type != kAsn1UtcTime && pTime->type != kAsn1GeneralizedTime) || !pTime->data ||
        pTime->length < 0 || pTime->data[pTime->length] != '\0') {
        return 0;
    }
    const bool bGeneralized = pTime->type == kAsn1GeneralizedTime;
    CTimeText text(AsBytes(pTime->data, pTime->length));

    std::tm time{};
    if (bGeneralized) {
        time.tm_year = text.Number(4, 0, 9999) - kTmYearBase;
    } else {
        const int iYear = text.Number(2, 0, 99);
        time.tm_year = iYear < 50 ? iYear + 100 : iYear;
    }
    time.tm_mon = text.Number(2, 1, 12) - 1;
    time.tm_mday = text.Number(2, 1, 31);
    time.tm_hour = text.Number(2, 0, 23);
    time.tm_min = text.Number(2, 0, 59);
    time.tm_sec = text.AtDigit() ? text.Number(2, 0, 59) : 0;

    if (bGeneralized) {
        text.SkipFraction();
        if (text.Ok() && text.AtEnd()) {
            time.tm_isdst = -1;
            const std::time_t local = std::mktime(&time);
            return local == -1 ? 0 : local;
        }
    }
    const int iZone = text.Zone();
    return text.Ok() && text.AtEnd() ? SecondsSince1970(time) - iZone * 60 : 0;
}

BOOL GetCAPath(char* pBuf, DWORD dwBufLen)
{
    SSL_LOCAL_CFG cfg{};
    if (!pBuf || dwBufLen < sizeof(cfg.szCAPath)) {
        return FALSE;
    }
    if (GetCoreGlobalCtrl()->GetSDKLocalCfg(kLocalCfgSsl, &cfg)) {
        std::memcpy(pBuf, cfg.szCAPath, sizeof(cfg.szCAPath));
    }
    return pBuf[0] != '\0';
}

int VeritifyCallback(int iPreverified, X509_STORE_CTX* pStore)
{
    const COpenSSLAPI& api = OpenSSL();
    const X509* pCert = api.SSLTrans_X509_STORE_CTX_get_current_cert(pStore, nullptr);
    const ASN1_TIME* pNotBefore = pCert ? api.SSLTrans_X509_getm_notBefore(pCert, nullptr) : nullptr;
    const ASN1_TIME* pNotAfter = pCert ? api.SSLTrans_X509_getm_notAfter(pCert, nullptr) : nullptr;
    if (!pNotBefore || !pNotAfter) {
        return 0;
    }

    SSL_VERIFY_CERT_INFO info{};
    CopyName(api.SSLTrans_X509_get_issuer_name(pCert, nullptr), info.szIssuer);
    CopyName(api.SSLTrans_X509_get_subject_name(pCert, nullptr), info.szSubject);
    info.struNotBefore = CalendarTime(pNotBefore);
    info.struNotAfter = CalendarTime(pNotAfter);

    const CSSLLibraryLock lock;
    SSL_LOCAL_CFG cfg{};
    if (!lock || !GetCoreGlobalCtrl()->GetSDKLocalCfg(kLocalCfgSsl, &cfg) || !cfg.fnCertVerifyCallback) {
        return iPreverified;
    }
    return cfg.fnCertVerifyCallback(iPreverified, &info, cfg.pUserData) ? 1 : 0;
}

int ServerVerifyCallback(int iPreverified, X509_STORE_CTX* /*pStore*/)
{
    return iPreverified;
}

}  // namespace Ostrel
