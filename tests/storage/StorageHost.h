/*
 * Runs the storage service inside a test and stands in for the application that keeps its objects.
 * A RunningService brings the library up and down, and a StorageHost inside its scope opens one
 * listener whose user pointer leads the static callbacks back to the host. A storage call is
 * recorded first, then put to the test's hook, and only then reaches the stored objects, so
 * refused calls show up among the recorded ones too. Tokens cut out of names and URIs tie an
 * upload to later reads and deletions. One mutex guards the records and the objects in memory.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "quarn/qss.h"
#include "tests/support/Environment.h"
#include "tests/support/Files.h"
#include "tests/support/Socket.h"

// A host of the storage service, for tests of its listeners and of its clients.
namespace Testing {

constexpr char kKmsUser[] = "camera";
constexpr char kKmsPassword[] = "kms-password";
constexpr char kAccessKey[] = "access-key";
constexpr char kSecretKey[] = "secret-key";
constexpr char kDatabaseFile[] = "PictrueStorageServer.db";

// Cuts text that is too long instead of overflowing: copy() takes at most N - 1 characters and
// returns how many it took, which is where the terminator goes. With N = 4, "abcdef" becomes "abc"
// and a zero in field[3].
template <size_t N>
void SetText(char (&field)[N], const std::string& text)
{
    field[text.copy(field, N - 1)] = '\0';
}

// The path is taken by value because the library wants a writable char pointer; the copy lives
// until the call returns.
inline BOOL SetPath(NET_QUARN_SS_INIT_CFG_TYPE type, std::string path)
{
    return NET_QSS_SetSDKInitCfg(type, path.data());
}

// Points the service at this machine's libraries, and its database at the working folder.
inline void ConfigureService()
{
    SetPath(NET_QUARN_SS_INIT_CFG_LIBEAY_PATH, CryptoLibrary());
    SetPath(NET_QUARN_SS_INIT_CFG_SSLEAY_PATH, SslLibrary());
    SetPath(NET_QUARN_SS_INIT_CFG_SQLITE3_PATH, SqliteLibrary());
    SetPath(NET_QUARN_SS_INIT_CFG_SDK_PATH, ".");
}

inline BOOL InitService(BYTE dbMode, const std::string& key = {})
{
    NET_QUARN_SS_INIT_PARAM param = {};
    param.byDBMode = dbMode;
    // copy() adds no terminator. The zeroed struct supplies the zeros after a shorter key, and a
    // longer key is cut at the size of the field.
    key.copy(param.szDBKey, sizeof param.szDBKey);
    return NET_QSS_Init_V11(&param);
}

// Keeps the service running for a scope.
class RunningService {
public:
    // A failed start is reported but does not stop the test, and the destructor calls NET_QSS_Fini
    // in that case as well.
    explicit RunningService(BYTE dbMode = NET_QUARN_SS_DB_SQLITE)
    {
        ConfigureService();
        EXPECT_TRUE(InitService(dbMode)) << "error " << NET_QSS_GetLastError();
    }
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;
    ~RunningService() { NET_QSS_Fini(); }
};

// The first run of 32 upper-case hex digits: the token that names an object in every form of URI.
inline std::string TokenIn(const std::string& text)
{
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        run = std::strchr("0123456789ABCDEF", text[i]) ? run + 1 : 0;
        // The run ends at i, so it began 31 characters earlier: if it is complete at i = 40, the
        // token is characters 9 to 40. A lower-case letter breaks a run, and of a longer run the
        // first 32 digits are taken.
        if (run == 32) {
            return text.substr(i - 31, 32);
        }
    }
    return {};
}

// Selects which of the three storage callbacks the listener gets; the other two stay null.
enum class Callback { kSimple, kReadWrite, kExtended };

// One call of a storage callback. Only the extended one fills the fields from storageType on.
struct StorageCall {
    DWORD operation = 0;
    std::string name;
    std::string uri;
    BYTE storageType = 0;
    std::map<std::string, std::string> details;
};

// One listener with its callbacks. Objects are kept by their token: in memory, or for the simple callback as files in
// `folder`. Change the public fields before Start; the hooks run on the library's threads.
class StorageHost {
public:
    NET_QUARN_SS_LISTEN_PARAM param = {};
    std::string folder = "objects";

    // Runs before each storage call, and refuses it by returning false. The records are null for the other callbacks.
    std::function<bool(const StorageCall&, NET_QUARN_SS_RW_PARAM*, NET_QUARN_SS_STORAGE_INFO*)> onCall;
    std::function<void(DWORD type, void* in, DWORD inLen, void* out, DWORD outLen)> onMessage;

    // With the credentials above, on a free port of the loopback address.
    explicit StorageHost(Callback kind = Callback::kExtended)
    {
        SetText(param.struAddress.szIP, kLoopback);
        param.struAddress.wPort = FreePort();
        SetText(param.szKMSUserName, kKmsUser);
        SetText(param.szKMSPassword, kKmsPassword);
        SetText(param.szAccessKey, kAccessKey);
        SetText(param.szSecretKey, kSecretKey);
        param.fnSStorageCb = kind == Callback::kSimple ? OnSimple : nullptr;
        param.fnSSRWCb = kind == Callback::kReadWrite ? OnReadWrite : nullptr;
        param.fnSSRWCbEx = kind == Callback::kExtended ? OnExtended : nullptr;
        param.fnSSMsgCb = OnMessage;
        // The callbacks cast this pointer back to the host, so the host must stay at its address
        // while it listens. That is why it can't be copied.
        param.pUserData = this;
    }
    StorageHost(const StorageHost&) = delete;
    StorageHost& operator=(const StorageHost&) = delete;
    ~StorageHost() { Stop(); }

    // Admits the unsigned dialects, and anybody.
    StorageHost& NonSafe()
    {
        param.byNonSafeProtocol = 1;
        return *this;
    }

    // The certificate goes to the library through a call that takes no listener handle, so call
    // this before Start. The flag has to be set in both structs.
    StorageHost& Https()
    {
        NET_QUARN_SS_HTTPS_PARAM https = {};
        https.byHttps = param.byHttps = 1;
        SetText(https.szUserCertificateFile, CertificateFile("server"));
        SetText(https.szUserPrivateKeyFile, KeyFile("server"));
        EXPECT_TRUE(NET_QSS_SetListenHttpsParam(&https));
        return *this;
    }

    // A failed start leaves SDK_INVALID_ID in the handle, which makes a later Stop do nothing and
    // return false.
    [[nodiscard]] bool Start() { return (m_handle = NET_QSS_StartListen(&param)) != SDK_INVALID_ID; }
    // The handle is cleared before the library is called, so the destructor does not stop a
    // listener again after an explicit Stop.
    bool Stop() { return m_handle != SDK_INVALID_ID && NET_QSS_StopListen(std::exchange(m_handle, SDK_INVALID_ID)); }
    uint16_t Port() const { return param.struAddress.wPort; }

    // Returns a copy, so a test can look at it while uploads go on. For the simple callback it
    // adds the files in the folder, whose names are the tokens.
    std::map<std::string, std::string> Objects() const
    {
        const std::lock_guard lock(m_mutex);
        auto objects = m_objects;
        std::error_code missing;
        // With the error code passed in, a folder that can't be opened, such as one that no upload
        // has created yet, gives an empty range instead of an exception.
        for (const auto& file : std::filesystem::directory_iterator(param.fnSStorageCb ? folder : "", missing)) {
            objects[file.path().filename().string()] = ReadFile(file.path().string());
        }
        return objects;
    }

    // A copy in the order in which the calls were recorded, refused ones included.
    std::vector<StorageCall> Calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    static std::string Text(const char* pText) { return pText ? pText : ""; }

    bool Admit(const StorageCall& call, NET_QUARN_SS_RW_PARAM* pParam, NET_QUARN_SS_STORAGE_INFO* pInfo)
    {
        {
            // The lock ends before the hook runs. A hook may therefore wait for other calls to
            // arrive, or call Objects() and Calls(); with this non-recursive mutex held, either
            // would block.
            const std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
        }
        return !onCall || onCall(call, pParam, pInfo);
    }

    // Serves the two callbacks that keep objects in memory. An operation that is neither a save
    // nor a deletion is treated as a read.
    BOOL Access(const StorageCall& call, void* pData, DWORD* pLen)
    {
        const std::lock_guard lock(m_mutex);
        if (call.operation == NET_QUARN_SS_OP_SAVE) {
            // try_emplace keeps the first object: a second save under the same token changes
            // nothing and returns false.
            return m_objects.try_emplace(TokenIn(call.uri), static_cast<char*>(pData), *pLen).second;
        }
        const auto object = m_objects.find(TokenIn(call.uri));
        if (object == m_objects.end()) {
            return FALSE;
        }
        if (call.operation == NET_QUARN_SS_OP_DELETE) {
            m_objects.erase(object);
            return TRUE;
        }
        // On entry *pLen is the room in the buffer, on return the full size of the object, so the
        // copy has to come first. A null buffer asks for the size alone. For an object of 10 bytes
        // and room for 4, 4 bytes are copied and *pLen becomes 10.
        if (pData) {
            object->second.copy(static_cast<char*>(pData), *pLen);
        }
        *pLen = static_cast<DWORD>(object->second.size());
        return TRUE;
    }

    static std::map<std::string, std::string> Details(const NET_QUARN_SS_STORAGE_INFO& info)
    {
        const auto& cloud = info.unionInfo.struCloud;
        const auto& central = info.unionInfo.struCentral;
        // The storage type tells which member of the union is filled. Both references are bound
        // above, but only the matching one is read.
        if (info.byStorageType != NET_QUARN_SS_STORAGE_CENTRAL) {
            return {{"pool", Text(cloud.pPoolID)}, {"poolLen", std::to_string(cloud.byPoolIDLen)}};
        }
        return {{"pool", Text(central.pPoolID)},
                {"poolLen", std::to_string(central.byPoolIDLen)},
                {"serial", Text(central.pSerialID)},
                {"file", Text(central.pFileName)},
                {"begin", Text(central.pBeginTime)},
                {"end", Text(central.pEndTime)},
                {"record", std::to_string(central.dwRecordType)},
                {"source", std::to_string(central.dwSourceDataType)},
                {"head", std::to_string(central.dwHeadSize)}};
    }

    // This callback only ever saves, so the operation is fixed, and it has no URI: the token comes
    // from the name.
    static BOOL OnSimple(LONG, char* pName, void* pData, DWORD len, char* pStoredPath, void* pUser)
    {
        auto& host = *static_cast<StorageHost*>(pUser);
        if (!host.Admit({NET_QUARN_SS_OP_SAVE, pName, "", 0, {}}, nullptr, nullptr)) {
            return FALSE;
        }
        std::error_code exists;
        std::filesystem::create_directories(host.folder, exists);
        const std::string path = host.folder + "/" + TokenIn(pName);
        WriteFile(path, {static_cast<char*>(pData), len});
        // Hands the library the path under which the picture can be found again. snprintf writes
        // at most 520 bytes, terminator included.
        std::snprintf(pStoredPath, 520, "%s", path.c_str());
        return TRUE;
    }

    static BOOL OnReadWrite(LONG, DWORD operation, char* pName, void* pData, DWORD* pLen, char* pUri, void* pUser)
    {
        auto& host = *static_cast<StorageHost*>(pUser);
        const StorageCall call = {operation, Text(pName), pUri, 0, {}};
        return host.Admit(call, nullptr, nullptr) && host.Access(call, pData, pLen);
    }

    static BOOL OnExtended(LONG, NET_QUARN_SS_RW_PARAM* pParam, NET_QUARN_SS_STORAGE_INFO* pInfo, DWORD* pLen)
    {
        auto& host = *static_cast<StorageHost*>(pParam->pUserData);
        const StorageCall call = {pParam->byOperation, Text(pParam->pFileName), pParam->pUri, pInfo->byStorageType,
                                  Details(*pInfo)};
        // A call refused by Admit never reaches Access, so the stored objects stay as they were.
        return host.Admit(call, pParam, pInfo) && host.Access(call, pParam->pFileData, pLen);
    }

    static BOOL OnMessage(LONG, DWORD type, void* pIn, DWORD inLen, void* pOut, DWORD outLen, void* pUser)
    {
        // An unset hook is skipped. The answer to the library is FALSE either way; a hook can only
        // reply through the output buffer.
        if (const auto& onMessage = static_cast<StorageHost*>(pUser)->onMessage) {
            onMessage(type, pIn, inLen, pOut, outLen);
        }
        return FALSE;
    }

    LONG m_handle = SDK_INVALID_ID;
    // Mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_objects;
    std::vector<StorageCall> m_calls;
};

}  // namespace Testing
