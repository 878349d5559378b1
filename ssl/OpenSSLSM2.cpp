// SM2 key pairs and public-key encryption (GB/T 32918.4), built from OpenSSL's curve arithmetic.
#include <algorithm>
#include <functional>

#include "src/Base/Utils/CoreArray.h"
#include "src/Base/Utils/Logging.h"
#include "ssl/OpenSSLAPI.h"
#include "ssl/SSLTransTypes.h"

namespace Ostrel {
namespace {

// Length in bytes of a coordinate or private key, big-endian. Read and Write move exactly this
// many, so a buffer given to them must hold 32.
constexpr int kNumberSize = 32;
constexpr BYTE kUncompressed = 0x04;

// A point as it travels, and as the key derivation and the hash take it.
struct PointBytes {
    // x lies in bytes 0 to 31 and y in bytes 32 to 63 with no gap, because DeriveKeyStream hands
    // all 64 to the key derivation as one run.
    BYTE xy[2 * kNumberSize];

    BYTE* X() { return xy; }
    BYTE* Y() { return xy + kNumberSize; }

    // Needs 65 bytes at pOut: the prefix at 0, x at 1 to 32, y at 33 to 64. The code that reads
    // points back skips the prefix with + 1.
    void WriteTo(BYTE* pOut) const
    {
        *pOut = kUncompressed;
        std::copy(std::begin(xy), std::end(xy), pOut + 1);
    }
};

// Passes bDone through, so steps chain with && and the chain stops at the first failure with one
// complaint logged. The step has already run when this is entered; clearing the queue keeps its
// errors from being taken for those of a later TLS call on the same thread.
bool Step(bool bDone, const char* pComplaint)
{
    if (!bDone) {
        LogError("%s", pComplaint);
        OpenSSL().ClearErrors();
    }
    return bDone;
}

// CCurve calls the table's pointers directly, without a call-through's fallback. These checks must
// therefore name the entries that the chosen operation will reach: a new call in CCurve needs its
// entry added to one of them, or a library that lacks it ends in a call through null.
bool HasCurveEntries(const COpenSSLAPI& api)
{
    return api.m_fnBnCtxStart && api.m_fnBnCtxGet && api.m_fnBnCtxEnd && api.m_fnBnCtxFree && api.m_fnBnBn2binpad &&
           api.m_fnEcGroupNewByCurveName && api.m_fnEcGroupFree && api.m_fnEcPointNew && api.m_fnEcPointFree &&
           api.m_fnEcPointMul && api.m_fnEcPointGetAffineCoordinatesGfp;
}

// Needed where Draw runs, which is in key making and encryption. Decryption draws nothing and does
// not ask for these.
bool HasDrawEntries(const COpenSSLAPI& api)
{
    return api.m_fnEcGroupGet0Order && api.m_fnBnRandRange && api.m_fnBnIsZero;
}

// Leaves out the entry behind IsOnCurve, which decryption alone uses and tests for itself.
bool HasCipherEntries(const COpenSSLAPI& api)
{
    return HasCurveEntries(api) && api.m_fnBnCtxNew && api.m_fnBnBin2bn && api.m_fnEcGroupGet0Cofactor &&
           api.m_fnEcPointSetAffineCoordinatesGfp && api.m_fnEcPointIsAtInfinity && api.m_fnEcdhKdfX962 &&
           api.m_fnEvpSm3 && api.m_fnEVP_MD_CTX_new && api.m_fnEVP_MD_CTX_free && api.m_fnEvpDigestInitEx &&
           api.m_fnEvpDigestUpdate && api.m_fnEvpDigestFinalEx;
}

// An empty range counts as all zero.
bool IsAllZero(const BYTE* pBytes, int iLen)
{
    return std::all_of(pBytes, pBytes + iLen, [](BYTE by) { return by == 0; });
}

// The arithmetic of one operation. It owns the numbers and points that it hands out; each step tells whether it worked.
class CCurve {
public:
    explicit CCurve(const COpenSSLAPI& api) : m_api(api) {}
    CCurve(const CCurve&) = delete;
    CCurve& operator=(const CCurve&) = delete;
    // Gives back the numbers from NewNumbers, matching the one BN_CTX_start in Start. The body
    // runs before the members are destroyed, so the context is still alive here. The test covers a
    // Start that failed or was not reached.
    ~CCurve()
    {
        if (m_pCtx) {
            m_api.m_fnBnCtxEnd(m_pCtx.get());
        }
    }

    // Owns pNewCtx from the first line, so callers pass a fresh context and forget it. Call this
    // once and before the other steps, which use m_pCtx. Taking the context as an argument lets
    // key making supply a secure one and the other operations an ordinary one.
    bool Start(BN_CTX* pNewCtx)
    {
        m_pCtx = Own(pNewCtx, m_api.m_fnBnCtxFree);
        if (m_pCtx) {
            m_api.m_fnBnCtxStart(m_pCtx.get());
        }
        return m_pCtx != nullptr;
    }

    // The fold runs left to right and stops at the first null. The numbers belong to the BN_CTX:
    // do not free them, and do not use them once this object is gone.
    template <typename... Numbers>
    bool NewNumbers(Numbers&... pNumbers)
    {
        return ((pNumbers = m_api.m_fnBnCtxGet(m_pCtx.get())) && ...);
    }

    // Must come before NewPoint, Order and the arithmetic, which all pass the group on. Fails if
    // the loaded library does not know the curve.
    bool NewGroup()
    {
        m_pGroup = Own(m_api.m_fnEcGroupNewByCurveName(kSSLCurveSM2), m_api.m_fnEcGroupFree);
        return m_pGroup != nullptr;
    }

    // The caller gets a plain pointer while m_points keeps ownership. The count is not checked
    // against the array's four slots. Encryption fills all four, so a fifth point needs a larger
    // array.
    bool NewPoint(EC_POINT*& pPoint)
    {
        pPoint = m_api.m_fnEcPointNew(m_pGroup.get());
        m_points[m_pointCount++] = Own(pPoint, m_api.m_fnEcPointFree);
        return pPoint != nullptr;
    }

    bool NewDigest()
    {
        m_pDigest = Own(m_api.m_fnEVP_MD_CTX_new(), m_api.m_fnEVP_MD_CTX_free);
        return m_pDigest != nullptr;
    }

    // Both numbers belong to the group and must not be freed. The chains test them for null before
    // they are used.
    const BIGNUM* Order() const { return m_api.m_fnEcGroupGet0Order(m_pGroup.get()); }
    const BIGNUM* Cofactor() const { return m_api.m_fnEcGroupGet0Cofactor(m_pGroup.get()); }

    // A random number from 1 to the order less 1.
    bool Draw(BIGNUM* pNumber) const
    {
        // BN_rand_range answers from 0 to the limit less 1: an order of 5 would give 0 to 4, and
        // drawing again on 0 leaves 1 to 4. Zero must not pass, since it multiplies a point to
        // infinity, which has no coordinates. A failing generator returns at once instead of
        // looping.
        do {
            if (m_api.m_fnBnRandRange(pNumber, Order()) != 1) {
                return false;
            }
        } while (m_api.m_fnBnIsZero(pNumber));
        return true;
    }

    bool Read(const BYTE* pBytes, BIGNUM* pNumber) const { return m_api.m_fnBnBin2bn(pBytes, kNumberSize, pNumber); }
    bool Write(const BIGNUM* pNumber, BYTE* pBytes) const
    {
        // Pads on the left, so 1 becomes 31 zero bytes and then 0x01. Unpadded, a number with a
        // leading zero byte would come out short and shift what follows. A number that does not
        // fit gives -1 and fails the comparison.
        return m_api.m_fnBnBn2binpad(pNumber, pBytes, kNumberSize) == kNumberSize;
    }

    bool MultiplyBase(EC_POINT* pResult, const BIGNUM* pFactor) const
    {
        // EC_POINT_mul adds two products, generator times the third argument and a point times a
        // factor. The two nulls drop the second product.
        return m_api.m_fnEcPointMul(m_pGroup.get(), pResult, pFactor, nullptr, nullptr, m_pCtx.get()) == 1;
    }
    bool Multiply(EC_POINT* pResult, const BIGNUM* pFactor, const EC_POINT* pPoint) const
    {
        // Null in the generator's place leaves just pPoint times pFactor.
        return m_api.m_fnEcPointMul(m_pGroup.get(), pResult, nullptr, pPoint, pFactor, m_pCtx.get()) == 1;
    }

    bool SetCoordinates(EC_POINT* pPoint, const BIGNUM* pX, const BIGNUM* pY) const
    {
        return m_api.m_fnEcPointSetAffineCoordinatesGfp(m_pGroup.get(), pPoint, pX, pY, m_pCtx.get()) == 1;
    }
    bool GetCoordinates(const EC_POINT* pPoint, BIGNUM* pX, BIGNUM* pY) const
    {
        return m_api.m_fnEcPointGetAffineCoordinatesGfp(m_pGroup.get(), pPoint, pX, pY, m_pCtx.get()) == 1;
    }

    bool IsFinite(const EC_POINT* pPoint) const { return !m_api.m_fnEcPointIsAtInfinity(m_pGroup.get(), pPoint); }
    bool IsOnCurve(const EC_POINT* pPoint) const
    {
        // The library answers 1, 0 or, on an error, -1. Comparing with 1 makes an error count as
        // not on the curve.
        return m_api.m_fnEcPointIsOnCurve(m_pGroup.get(), pPoint, m_pCtx.get()) == 1;
    }

    bool DeriveKeyStream(const PointBytes& shared, BYTE* pOut, int iLen) const
    {
        // Hashes the 64 bytes with a counter and joins the digests until iLen bytes are there: 40
        // bytes take one whole 32-byte SM3 digest and 8 bytes of the next. The null and 0 stand
        // for no extra shared information.
        return m_api.m_fnEcdhKdfX962(pOut, iLen, shared.xy, sizeof(shared.xy), nullptr, 0, m_api.m_fnEvpSm3()) == 1;
    }

    // C3: SM3 over x, the message and y.
    bool Hash(PointBytes& shared, const BYTE* pMessage, int iLen, BYTE* pOut) const
    {
        // NewDigest must have succeeded before. Initialising discards what an earlier hash left in
        // the context. pOut receives 32 bytes.
        EVP_MD_CTX* pDigest = m_pDigest.get();
        return m_api.m_fnEvpDigestInitEx(pDigest, m_api.m_fnEvpSm3(), nullptr) == 1 &&
               m_api.m_fnEvpDigestUpdate(pDigest, shared.X(), kNumberSize) == 1 &&
               m_api.m_fnEvpDigestUpdate(pDigest, pMessage, iLen) == 1 &&
               m_api.m_fnEvpDigestUpdate(pDigest, shared.Y(), kNumberSize) == 1 &&
               m_api.m_fnEvpDigestFinalEx(pDigest, pOut, nullptr) == 1;
    }

private:
    const COpenSSLAPI& m_api;
    OpenSSLPtr<BN_CTX> m_pCtx;
    OpenSSLPtr<EC_GROUP> m_pGroup;
    OpenSSLPtr<EC_POINT> m_points[4];
    size_t m_pointCount = 0;
    OpenSSLPtr<EVP_MD_CTX> m_pDigest;
};

// Serves one message, in this order: Prepare, ReadPublicKey, MakeKeyStream until the stream is
// usable, MakeHead. After a false the object is to be dropped. m_pPeer, m_pC1 and m_shared carry
// results from one method to the next, whereas m_pX and m_pY are scratch that the methods
// overwrite.
class CEncryption {
public:
    explicit CEncryption(const COpenSSLAPI& api) : m_curve(api) {}

    bool Prepare(BN_CTX* pNewCtx)
    {
        CCurve& c = m_curve;
        return Step(c.Start(pNewCtx), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnBnCtxNew get pCtx failed") &&
               Step(c.NewNumbers(m_pK, m_pX, m_pY), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnBnCtxGet pBnY2 failed") &&
               Step(c.NewGroup(), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcGroupNewByCurveName failed") &&
               Step(c.NewPoint(m_pPeer), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcPointNew get pPubKeyPt  failed") &&
               Step(c.NewPoint(m_pC1), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcPointNew get pC1Pt failed") &&
               Step(c.NewPoint(m_pS), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcPointNew get pSPt failed") &&
               Step(c.NewPoint(m_pShared), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcPointNew get pEcPt failed") &&
               Step(c.NewDigest(), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEVP_MD_CTX_new failed");
    }

    // Reads x from bytes 1 to 32 and y from bytes 33 to 64. The order is not used here, but Draw
    // later passes it on untested. A key that the cofactor multiplies to infinity is refused.
    bool ReadPublicKey(const BYTE* pPubKey)
    {
        CCurve& c = m_curve;
        return Step(c.Read(pPubKey + 1, m_pX), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnBnBin2bn szPubKeyX failed") &&
               Step(c.Read(pPubKey + 1 + kNumberSize, m_pY),
                    "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnBnBin2bn  szPubKeyY failed") &&
               Step(c.Order(), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcGroupGet0Order failed") &&
               Step(c.Cofactor(), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcGroupGet0Cofactor get pBnCofactor failed") &&
               Step(c.SetCoordinates(m_pPeer, m_pX, m_pY),
                    "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcPointSetAffineCoordinatesGfp failed") &&
               Step(c.Multiply(m_pS, c.Cofactor(), m_pPeer),
                    "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcPointMul pSPt failed") &&
               Step(c.IsFinite(m_pS), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcPointIsAtInfinity failed");
    }

    // Draws a new ephemeral key.
    bool MakeKeyStream(BYTE* pStream, int iLen)
    {
        // A repeated call replaces m_pK, m_pC1 and m_shared together, so C1 keeps matching the
        // stream. The receiver reaches the same shared point from C1: with private key 3 and
        // ephemeral key 5, 5 times 3G and 3 times 5G are both 15G.
        CCurve& c = m_curve;
        return Step(c.Draw(m_pK), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnBnRandRange failed") &&
               Step(c.MultiplyBase(m_pC1, m_pK), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcPointMul pC1Pt failed") &&
               Step(c.Multiply(m_pShared, m_pK, m_pPeer),
                    "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcPointMul pEcPt failed") &&
               Step(c.GetCoordinates(m_pShared, m_pX, m_pY),
                    "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcPointGetAffineCoordinatesGfp pEcPt failed") &&
               Step(c.Write(m_pX, m_shared.X()), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnBnBn2binpad pBnX2 failed") &&
               Step(c.Write(m_pY, m_shared.Y()), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnBnBn2binpad pBnY2 failed") &&
               Step(c.DeriveKeyStream(m_shared, pStream, iLen),
                    "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcdhKdfX962 failed");
    }

    // Call this after the last MakeKeyStream. Overwriting m_pX and m_pY does no harm, as m_shared
    // already holds the shared point in bytes. The hash takes the plain message, not the
    // ciphertext.
    bool MakeHead(const BYTE* pMessage, int iLen, PointBytes& c1, BYTE* pC3)
    {
        CCurve& c = m_curve;
        return Step(c.GetCoordinates(m_pC1, m_pX, m_pY),
                    "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnEcPointGetAffineCoordinatesGfp pC1Pt failed") &&
               Step(c.Write(m_pX, c1.X()), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnBnBn2binpad pBnC1X failed") &&
               Step(c.Write(m_pY, c1.Y()), "COpenSSLAPI::SSLTrans_SM2Encrypt,m_fnBnBn2binpad pBnC1Y failed") &&
               Step(c.Hash(m_shared, pMessage, iLen, pC3), "COpenSSLAPI::SSLTrans_SM2Encrypt,SM3 failed");
    }

private:
    CCurve m_curve;
    BIGNUM* m_pK = nullptr;
    BIGNUM* m_pX = nullptr;
    BIGNUM* m_pY = nullptr;
    EC_POINT* m_pPeer = nullptr;
    EC_POINT* m_pC1 = nullptr;
    EC_POINT* m_pS = nullptr;
    EC_POINT* m_pShared = nullptr;
    PointBytes m_shared{};
};

// Checks C1 and multiplies it by the private key.
bool RecoverSharedPoint(CCurve& c, BN_CTX* pNewCtx, const BYTE* pC1Bytes, const BYTE* pPriKey, PointBytes& shared)
{
    BIGNUM* pD = nullptr;
    BIGNUM* pX = nullptr;
    BIGNUM* pY = nullptr;
    EC_POINT* pC1 = nullptr;
    EC_POINT* pS = nullptr;
    EC_POINT* pShared = nullptr;
    // The curve and cofactor tests stand before the multiplication by pD, so the private key is
    // not applied to a point that fails them. The digest made here is for the caller's later Hash.
    // The numbers and points stay owned by c; the result leaves as bytes in shared.
    return Step(c.Start(pNewCtx), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnBnCtxNew get pCtx failed") &&
           Step(c.NewNumbers(pD, pX, pY), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnBnCtxGet get pBnY2 failed") &&
           Step(c.NewGroup(), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnEcGroupNewByCurveName failed") &&
           Step(c.NewPoint(pC1), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnEcPointNew get pC1Pt failed") &&
           Step(c.NewPoint(pS), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnEcPointNew get pSPt failed") &&
           Step(c.NewPoint(pShared), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnEcPointNew get pEcPt failed") &&
           Step(c.NewDigest(), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnEVP_MD_CTX_new failed") &&
           Step(c.Read(pPriKey, pD), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnBnBin2bn szPriKey failed") &&
           Step(c.Read(pC1Bytes + 1, pX), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnBnBin2bn szC1X failed") &&
           Step(c.Read(pC1Bytes + 1 + kNumberSize, pY), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnBnBin2bn szC1Y failed") &&
           Step(c.SetCoordinates(pC1, pX, pY),
                "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnEcPointSetAffineCoordinatesGfp failed") &&
           Step(c.IsOnCurve(pC1), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnEcPointIsOnCurve failed") &&
           Step(c.Cofactor(), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnEcGroupGet0Cofactor failed") &&
           Step(c.Multiply(pS, c.Cofactor(), pC1), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnEcPointMul pSPt failed") &&
           Step(c.IsFinite(pS), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnEcPointIsAtInfinity failed") &&
           Step(c.Multiply(pShared, pD, pC1), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnEcPointMul pEcPt failed") &&
           Step(c.GetCoordinates(pShared, pX, pY),
                "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnEcPointGetAffineCoordinatesGfp failed") &&
           Step(c.Write(pX, shared.X()), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnBnBn2binpad pBnX2 failed") &&
           Step(c.Write(pY, shared.Y()), "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnBnBn2binpad pBnY2 failed");
}

}  // namespace

BOOL COpenSSLAPI::SSLTrans_SM2CreateKeyPair(BYTE* pOut) const
{
    if (!HasCurveEntries(*this) || !HasDrawEntries(*this) || !m_fnBnCtxSecureNew) {
        return FALSE;
    }
    CCurve c(*this);
    BIGNUM* pD = nullptr;
    BIGNUM* pX = nullptr;
    BIGNUM* pY = nullptr;
    EC_POINT* pPoint = nullptr;
    PointBytes publicKey{};
    // The secure context makes OpenSSL take pD from its secure heap where one is set up. Order is
    // tested before Draw relies on it. The private key is written to pOut before the last two
    // steps, so pOut may be partly filled after FALSE.
    const bool bDone =
        Step(c.Start(m_fnBnCtxSecureNew()), "COpenSSLAPI::SSLTrans_SM2CreateKeyPair, m_fnBnCtxSecureNew failed") &&
        Step(c.NewNumbers(pD, pX, pY), "COpenSSLAPI::SSLTrans_SM2CreateKeyPair,m_fnBnCtxGet failed") &&
        Step(c.NewGroup(), "COpenSSLAPI::SSLTrans_SM2CreateKeyPair,m_fnEcGroupNewByCurveName failed") &&
        Step(c.Order(), "COpenSSLAPI::SSLTrans_SM2CreateKeyPair,m_fnEcGroupGet0Order failed") &&
        Step(c.NewPoint(pPoint), "COpenSSLAPI::SSLTrans_SM2CreateKeyPair,m_fnEcPointNew failed") &&
        Step(c.Draw(pD), "COpenSSLAPI::SSLTrans_SM2CreateKeyPair,m_fnBnRandRange failed") &&
        Step(c.MultiplyBase(pPoint, pD), "COpenSSLAPI::SSLTrans_SM2CreateKeyPair,m_fnEcPointMul failed") &&
        Step(c.GetCoordinates(pPoint, pX, pY),
             "COpenSSLAPI::SSLTrans_SM2CreateKeyPair,m_fnEcPointGetAffineCoordinatesGfp failed") &&
        Step(c.Write(pD, pOut), "COpenSSLAPI::SSLTrans_SM2CreateKeyPair,m_fnBnBn2binpad pBnd failed") &&
        Step(c.Write(pX, publicKey.X()), "COpenSSLAPI::SSLTrans_SM2CreateKeyPair,m_fnBnBn2binpad pBnX failed") &&
        Step(c.Write(pY, publicKey.Y()), "COpenSSLAPI::SSLTrans_SM2CreateKeyPair,m_fnBnBn2binpad pBnY failed");
    if (bDone) {
        // The public key follows the private key directly, prefix first, which makes 97 bytes in
        // all.
        publicKey.WriteTo(pOut + kSm2PrivateKeySize);
    }
    return bDone;
}

BOOL COpenSSLAPI::SSLTrans_SM2Encrypt(const BYTE* pIn, int iInLen, const BYTE* pPubKey, BYTE* pC1, BYTE* pC3,
                                      BYTE* pC2) const
{
    // An empty message is refused, as its stream would count as all zero and the loop below would
    // not end.
    if (!HasCipherEntries(*this) || !HasDrawEntries(*this) || iInLen < 1) {
        return FALSE;
    }
    const CoreArrayPtr pStream = NewCoreArray(iInLen);
    CEncryption encryption(*this);
    if (!pStream || !encryption.Prepare(m_fnBnCtxNew()) || !encryption.ReadPublicKey(pPubKey)) {
        return FALSE;
    }
    // A zero stream would leave the ciphertext equal to the message, so a new ephemeral key is
    // drawn. For a one-byte message that happens about once in 256 draws.
    do {
        if (!encryption.MakeKeyStream(pStream.get(), iInLen)) {
            return FALSE;
        }
    } while (IsAllZero(pStream.get(), iInLen));

    // C1 and C3 are built locally and the outputs are written after the last step that can fail,
    // so FALSE leaves all three untouched.
    PointBytes c1{};
    BYTE c3[kSm3Size];
    if (!encryption.MakeHead(pIn, iInLen, c1, c3)) {
        return FALSE;
    }
    // The message was hashed above, so pC2 may be the same buffer as pIn.
    std::transform(pIn, pIn + iInLen, pStream.get(), pC2, std::bit_xor<BYTE>());
    c1.WriteTo(pC1);
    std::copy_n(c3, kSm3Size, pC3);
    return TRUE;
}

BOOL COpenSSLAPI::SSLTrans_SM2Decrypt(const BYTE* pC1, const BYTE* pC3, const BYTE* pC2, int iC2Len,
                                      const BYTE* pPriKey, BYTE* pOut) const
{
    // A length of 0 gets past this test but not past the zero-stream test below, so it also ends
    // in FALSE.
    if (!HasCipherEntries(*this) || !m_fnEcPointIsOnCurve || iC2Len < 0) {
        return FALSE;
    }
    CCurve curve(*this);
    PointBytes shared{};
    if (!RecoverSharedPoint(curve, m_fnBnCtxNew(), pC1, pPriKey, shared)) {
        return FALSE;
    }
    const CoreArrayPtr pStream = NewCoreArray(iC2Len);
    if (!Step(pStream != nullptr, "COpenSSLAPI::SSLTrans_SM2Decrypt,CoreBase_NewArray t failed") ||
        !Step(curve.DeriveKeyStream(shared, pStream.get(), iC2Len),
              "COpenSSLAPI::SSLTrans_SM2Decrypt,m_fnEcdhKdfX962 failed") ||
        !Step(!IsAllZero(pStream.get(), iC2Len), "COpenSSLAPI::SSLTrans_SM2Decrypt,flag is wrong")) {
        return FALSE;
    }

    // The caller gets the message only once the hash has vouched for it.
    const CoreArrayPtr pMessage = NewCoreArray(iC2Len);
    if (!Step(pMessage != nullptr, "COpenSSLAPI::SSLTrans_SM2Decrypt,CoreBase_NewArray M failed")) {
        return FALSE;
    }
    // XOR with the same stream undoes the encryption: ciphertext 0x3B with stream byte 0x5A gives
    // back 0x61.
    std::transform(pC2, pC2 + iC2Len, pStream.get(), pMessage.get(), std::bit_xor<BYTE>());
    BYTE hash[kSm3Size];
    // The hash covers both shared coordinates and the message, so a wrong key or an altered C2
    // shows up here as a mismatch.
    if (!Step(curve.Hash(shared, pMessage.get(), iC2Len, hash), "COpenSSLAPI::SSLTrans_SM2Decrypt,SM3 failed") ||
        !Step(std::equal(hash, hash + kSm3Size, pC3), "COpenSSLAPI::SSLTrans_SM2Decrypt,memcmp failed")) {
        return FALSE;
    }
    // C2 is no longer read at this point, so pOut may be the same buffer as pC2.
    std::copy_n(pMessage.get(), iC2Len, pOut);
    return TRUE;
}

}  // namespace Ostrel
