/* The storage service: HTTP and HTTPS listeners to which devices upload pictures and files, from which they download
 * them and in which they delete them. The service speaks the dialects; the host's callbacks keep the data.
 * Its clients speak the same dialects to other back-ends.
 *
 * Any thread may call these functions, except that a callback must not start or stop the service or a listener. A
 * function that fails returns FALSE or SDK_INVALID_ID and leaves the reason for NET_QSS_GetLastError. Zero every record
 * before filling it. Texts are NUL-terminated. */
#ifndef QUARN_QSS_H
#define QUARN_QSS_H

#include "quarn/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Errors ---------------------------------------------------------------------------------------------------------
 *
 *    0  none
 *    1  the database key is wrong, or the keyed database cannot be written
 *    3  the service is not initialised
 *   12  no such listener or client; an HTTPS listener without NET_QSS_SetListenHttpsParam
 *   17  a bad argument, such as a host name without a dot (localhost); an address and port that another listener has;
 *       a database without key that cannot be opened (a folder that the host may not write, for one)
 *   41  out of memory or threads; OpenSSL's crypto library or SQLite could not be loaded at the start
 *   44  the listening socket could not be made
 *   46  there are ten listeners, or 2048 clients, already
 *   72  the address could not be bound
 *   75  the socket could not listen
 *  103  the log-switch file rules the log settings
 *  156  OpenSSL's crypto library could not be loaded
 *  157  OpenSSL's SSL library could not be loaded
 *  255  a database key was given, but this SQLite cannot encrypt
 * 8001  the keyed database cannot be opened; while serving: there is no database
 *
 * The clients' own are listed with them. These arise while a listener serves a request, and show only in the log:
 *
 *   35  a stored file is empty, or cannot be read or deleted
 * 3605  the host did not deliver an object, and there is no database to ask
 * 3606  the host did not delete an object, and there is no database to ask
 * 8002  a URI could not be recorded
 * 8003  a URI could not be looked up or removed
 * 8101  there is no such object */
#define NET_VELK_DELETE_PIC_INEXISTED 8101

/* The calling thread's last error. Success sets it to 0, unless a function says otherwise. */
QUARN_API DWORD NET_QSS_GetLastError(void);

/* ---- Start, stop and settings ------------------------------------------------------------------------------------ */

/* Values of byDBMode. */
enum {
    NET_QUARN_SS_DB_SQLITE = 0, /* "PictrueStorageServer.db" in the SDK path maps each URI to its stored file */
    NET_QUARN_SS_DB_NONE = 1    /* no database and no SQLite; listeners need fnSSRWCb or fnSSRWCbEx */
};

typedef struct NET_QUARN_SS_INIT_PARAM {
    char szDBKey[32]; /* encrypts the database (needs a SQLite with sqlite3_key); empty for a plain one */
    BYTE byDBMode;    /* NET_QUARN_SS_DB_... */
    BYTE byRes[223];
} NET_QUARN_SS_INIT_PARAM;

/* Starts the service. Calls are counted, and each that succeeds needs its NET_QSS_Fini. Every call applies its database
 * mode, also to listeners that are running; a database that is open stays open under its first key. */
QUARN_API BOOL NET_QSS_Init_V11(const NET_QUARN_SS_INIT_PARAM* pParam);

/* NET_QSS_Init_V11 with a zeroed record: a plain database. */
QUARN_API BOOL NET_QSS_Init(void);

/* The last call waits for the calls and requests in progress, destroys every client, stops every listener, closes the
 * database and forgets all settings. Calls that begin meanwhile fail with 3. It does not wait for NET_QSS_SetSDKInitCfg
 * and the keyed hashes, so only callbacks may use those while it runs. Success leaves the last error alone. */
QUARN_API BOOL NET_QSS_Fini(void);

typedef enum NET_QUARN_SS_INIT_CFG_TYPE {
    /* char*: the folder of the database, up to 260 characters with its last '/'. By default the library's own. */
    NET_QUARN_SS_INIT_CFG_SDK_PATH = 1,
    /* DWORD*: 5 to 60. It is only stored: the time of a signed request is not compared with the clock. */
    NET_QUARN_SS_INIT_CFG_CLOUD_TIME_DIFF = 2,
    /* NET_QUARN_HOST_ADDR*: the gateway that best-node replies name. Without it a listener names its own address, even
     * "0.0.0.0". Once the service runs, a host name is resolved and replaced in the caller's record. */
    NET_QUARN_SS_INIT_CFG_PUBLIC_IP_PORT = 3,
    /* char*: the files of OpenSSL's crypto library, of its SSL library and of SQLite. */
    NET_QUARN_SS_INIT_CFG_LIBEAY_PATH = 4,
    NET_QUARN_SS_INIT_CFG_SSLEAY_PATH = 5,
    NET_QUARN_SS_INIT_CFG_SQLITE3_PATH = 6
} NET_QUARN_SS_INIT_CFG_TYPE;

/* Works before and after NET_QSS_Init; the paths matter only before it. */
QUARN_API BOOL NET_QSS_SetSDKInitCfg(NET_QUARN_SS_INIT_CFG_TYPE enumType, void* lpInBuff);

/* Writes log files into the folder "QEPellamSdkLog" of pLogDir (NULL: of the working directory). dwLogLevel is 0 for
 * nothing, 1 for errors, 2 for debug lines too, 3 for all. With bAutoDel old files are recycled, otherwise zipped.
 * Success leaves the last error alone. */
QUARN_API BOOL NET_QSS_SetLogToFile(DWORD dwLogLevel, const char* pLogDir, BOOL bAutoDel);

/* One byte for each field, from the high byte down: 0x0205012D is 2.5.1.45. 0 while the service is not initialised. */
QUARN_API DWORD NET_QSS_GetBuildVersion(void);

/* ---- What a listener asks of its host -------------------------------------------------------------------------------
 *
 * Callbacks run on the library's threads, many at a time, and the device waits for them. Those threads are shared by
 * all connections and may have as little as 128 KB of stack. Pointers are valid only during the call.
 *
 * On saving, the object's name is a fresh token of 32 characters followed by the device's file name, in which '/', '\',
 * '%', '+', control characters and the '=' of "token=" have become 'A'; the URI is the one that the device will get,
 * before any encoding.
 * On reading and deleting, the URI is the decoded request target as the device chose it, "token=" field included. It
 * never holds "../" or "..\", but is otherwise unchecked. The name on reading is not the one that was saved: it is the
 * target again, or the file name alone for a cloud URI, and empty for a target above 256 characters. So look objects up
 * by their URI, or by the token in it. */

/* Values of dwOperation and byOperation. */
enum { NET_QUARN_SS_OP_SAVE = 0, NET_QUARN_SS_OP_READ = 1, NET_QUARN_SS_OP_DELETE = 2 };

/* Values of byStorageType: the dialect of a request. */
enum {
    NET_QUARN_SS_STORAGE_NONE = 0, /* a download or delete without token or checked signature */
    NET_QUARN_SS_STORAGE_CLOUD = 1,
    NET_QUARN_SS_STORAGE_TOMCAT = 2,
    NET_QUARN_SS_STORAGE_KMS = 3,
    NET_QUARN_SS_STORAGE_PXB = 4,
    NET_QUARN_SS_STORAGE_CENTRAL = 5
};

/* What the request says beside its data. Apart from pFileName on saving, the texts are as the device sent them. */
typedef struct NET_QUARN_SS_STORAGE_INFO {
    BYTE byStorageType; /* NET_QUARN_SS_STORAGE_... */
    BYTE byRes1[23];
    union {
        /* Cloud uploads. */
        struct {
            char* pPoolID;
            BYTE byPoolIDLen;
        } struCloud;
        /* Central storage. Reading and deleting set only pFileName, the two times and dwSourceDataType. */
        struct {
            char* pPoolID;
            char* pSerialID;
            char* pFileName;  /* the file id, which names the object in all three operations */
            char* pBeginTime; /* on reading and deleting: the start of the range */
            char* pEndTime;   /* on reading and deleting: its end */
            BYTE byPoolIDLen; /* as received, with the CR LF that follows the text on the wire */
            BYTE byRes[7];
            DWORD dwRecordType;
            DWORD dwSourceDataType; /* on reading and deleting: the "fileformat" field */
            DWORD dwHeadSize;
        } struCentral;
        /* A callback that refuses a cloud or central request may name one of that dialect's error codes here
         * (docs/protocols/storage.md). Writing it destroys pSerialID. */
        struct {
            BYTE byRes[12];
            DWORD dwErrorCode;
        } struRefusal;
        BYTE byRes[536];
    } unionInfo;
} NET_QUARN_SS_STORAGE_INFO;

typedef struct NET_QUARN_SS_RW_PARAM {
    char* pFileName;    /* NULL on deleting */
    void* pFileData;    /* as for NET_QUARN_SS_RW_CB */
    DWORD* pFileLen;    /* likewise, but NULL on deleting */
    char* pUri;         /* likewise */
    void* pUserData;    /* the listener's */
    BYTE byOperation;   /* NET_QUARN_SS_OP_... */
    BYTE byUseRetIndex; /* on saving the host may set 1: the device then gets "/" and pRetIndex as the URI */
    BYTE byRes1[6];
    char* pRetIndex; /* on saving: room for 4094 characters; otherwise NULL */
    BYTE byRes2[48];
} NET_QUARN_SS_RW_PARAM;

/* Saves an object as a local file and writes that file's path, 519 characters at most, to pStoredPath. The service
 * records the path in its database, and later reads and deletes the file itself. Cannot carry central storage. */
typedef BOOL (*NET_QUARN_SS_STORAGE_CB)(LONG iListenHandle, char* pFileName, void* pFileData, DWORD dwFileLen,
                                        char* pStoredPath, void* pUserData);

/* Saves, reads or deletes an object. Cannot carry central storage.
 *   Save:   pFileData holds *pFileLen bytes.
 *   Read:   called twice. First pFileData is NULL and the host sets *pFileLen; then pFileData has room for *pFileLen
 *           bytes and the host fills it, lowering *pFileLen if it has fewer.
 *   Delete: pFileName and pFileData are NULL.
 * When a read or delete returns FALSE, the service looks for the URI in its database. */
typedef BOOL (*NET_QUARN_SS_RW_CB)(LONG iListenHandle, DWORD dwOperation, char* pFileName, void* pFileData,
                                   DWORD* pFileLen, char* pUri, void* pUserData);

/* The same for every dialect, with the details of the request. pFileLen is that of pRWParam. */
typedef BOOL (*NET_QUARN_SS_RW_CB_EX)(LONG iListenHandle, NET_QUARN_SS_RW_PARAM* pRWParam,
                                      NET_QUARN_SS_STORAGE_INFO* pStorageInfo, DWORD* pFileLen);

typedef enum NET_QUARN_SS_MSG_TYPE {
    /* Every part of a Tomcat upload is stored. In: NET_QUARN_SS_UPLOAD_URL. Out: nothing. */
    NET_QUARN_SS_MSG_UPLOAD_URL = 1,
    /* A user other than the listener's own wants a KMS token. In: NET_QUARN_SS_KMS_USER. Out: a BOOL, TRUE to admit. */
    NET_QUARN_SS_MSG_KMS_USER = 2,
    /* A request is signed with an access key other than the listener's own. In: the access key. Out: its secret key, 63
     * characters at most; leave it empty to refuse. */
    NET_QUARN_SS_MSG_SECRET_KEY = 3,
    /* A cloud device asks where to write, and no public address is set. In: its access key. Out: a NET_QUARN_HOST_ADDR;
     * leave the port 0 for the listener's own address. */
    NET_QUARN_SS_MSG_BEST_NODE = 4
} NET_QUARN_SS_MSG_TYPE;

#define NET_QUARN_SS_URI_LEN 4096

typedef struct NET_QUARN_SS_UPLOAD_URL {
    char szUrl[NET_QUARN_SS_URI_LEN]; /* the request target */
    DWORD dwCount;                    /* the number of stored objects */
    BYTE byRes1[4];
    char* pUris; /* their URIs: dwCount texts, NET_QUARN_SS_URI_LEN bytes apart */
    BYTE byRes2[64];
} NET_QUARN_SS_UPLOAD_URL;

typedef struct NET_QUARN_SS_KMS_USER {
    char* pUserName;
    char* pPassword;
    BYTE byRes[64];
} NET_QUARN_SS_KMS_USER;

/* Tells or asks the host something (NET_QUARN_SS_MSG_TYPE). pOutBuf arrives zeroed; the result is ignored. */
typedef BOOL (*NET_QUARN_SS_MSG_CB)(LONG iListenHandle, DWORD dwMsgType, void* pInBuf, DWORD dwInLen, void* pOutBuf,
                                    DWORD dwOutLen, void* pUserData);

/* ---- Listeners --------------------------------------------------------------------------------------------------- */

/* A KMS token lets its holder upload, and download and delete every object, for 30 minutes. WARNING: a listener with
 * neither a KMS user nor an access key gives one to anybody who asks, and so does one with byNonSafeProtocol.
 *
 * Of the three storage callbacks only the first that is set is used: fnSStorageCb, fnSSRWCb, fnSSRWCbEx. */
typedef struct NET_QUARN_SS_LISTEN_PARAM {
    NET_QUARN_HOST_ADDR struAddress; /* where to listen: an address, or a host name with a dot (not localhost) */
    char szKMSUserName[512];         /* the user who gets KMS tokens without the host being asked; may be empty */
    char szKMSPassword[512];         /* required with a user name */
    BYTE byRes1[4];
    NET_QUARN_SS_STORAGE_CB fnSStorageCb; /* refused with NET_QUARN_SS_DB_NONE */
    NET_QUARN_SS_MSG_CB fnSSMsgCb;        /* may be NULL */
    char szAccessKey[64];                 /* for the cloud and central-storage dialects; may be empty */
    char szSecretKey[64];                 /* required with an access key */
    void* pUserData;                      /* handed to every callback */
    BYTE byHttps;                         /* 1: HTTPS, with the files of NET_QSS_SetListenHttpsParam */
    BYTE byRes2[7];
    NET_QUARN_SS_RW_CB fnSSRWCb;
    NET_QUARN_SS_RW_CB_EX fnSSRWCbEx;
    /* 1 opens the listener to anybody: it admits the Tomcat and PXB dialects, checks no signature, serves and deletes
     * without a token, and takes an empty KMS user name and password. */
    BYTE byNonSafeProtocol;
    BYTE byRes3[55];
} NET_QUARN_SS_LISTEN_PARAM;

typedef struct NET_QUARN_SS_HTTPS_PARAM {
    BYTE byHttps;               /* 1: the files are given; 0: no HTTPS listener can be started */
    BYTE byVerifyMode;          /* must be 0: clients are not asked for certificates */
    BYTE byCertificateFileType; /* 0 PEM, 1 DER */
    BYTE byPrivateKeyFileType;  /* likewise */
    char szUserCertificateFile[260];
    char szUserPrivateKeyFile[260];
    DWORD dwSSLVersion; /* 0 to 5; without effect, since listeners always speak TLS 1.2 */
    BYTE byRes[360];
} NET_QUARN_SS_HTTPS_PARAM;

/* Names the files for the HTTPS listeners that are started afterwards. They are read only when a device connects, so a
 * bad file shows as a failed handshake. */
QUARN_API BOOL NET_QSS_SetListenHttpsParam(const NET_QUARN_SS_HTTPS_PARAM* pSSHttpsParam);

/* Starts one of up to ten listeners and returns its handle. The record is copied. */
QUARN_API LONG NET_QSS_StartListen(const NET_QUARN_SS_LISTEN_PARAM* pSSListenParam);

/* Waits until the requests in progress are answered, then closes the listener and its connections. None of its
 * callbacks runs afterwards, and its tokens are void. */
QUARN_API BOOL NET_QSS_StopListen(LONG iListenHandle);

/* Values of dwStorageType: the form of a URI. These are not the numbers of byStorageType. */
enum {
    NET_QUARN_SS_URI_PLAIN = 0, /* and any other: "/", a token and the file name, with '%' and '+' turned into 'A' */
    NET_QUARN_SS_URI_KMS = 3,   /* "/kms/services/rest/dataInfoService/downloadFile?id=" and a token */
    NET_QUARN_SS_URI_CLOUD = 4  /* "/pic?", a token and the file name */
};

typedef struct NET_QUARN_SS_STORAGE_URI {
    DWORD dwStorageType;              /* NET_QUARN_SS_URI_... */
    char szFileName[256];             /* not empty; with "token=" in it the URI cannot be fetched */
    char szUri[NET_QUARN_SS_URI_LEN]; /* the result */
} NET_QUARN_SS_STORAGE_URI;

/* Makes a fresh URI for an object that the host stores by itself. Nothing is recorded: requests for it reach the read
 * and delete callbacks. Success leaves the last error alone. */
QUARN_API BOOL NET_QSS_GenerateStorageUri(NET_QUARN_SS_STORAGE_URI* pSSStorageUri);

/* ---- Clients --------------------------------------------------------------------------------------------------------
 *
 * A client is bound to one back-end and one dialect. Its calls block until the back-end has answered. Calls on one
 * client take turns; different clients work in parallel. A failure leaves the client usable. A request whose connection
 * breaks is sent once more, so a back-end may get an upload twice.
 *
 * WARNING: over HTTPS the back-end's certificate is not verified.
 *
 *    7  no connection; 8 sending failed; 9 or 73 the connection broke; 159 the TLS handshake failed
 *   10  a time-out
 *   11  the reply is not HTTP
 *   17  also: no such client, on downloading and deleting; the (first) file cannot be opened; the URL does not fit
 *   35  a file cannot be read, changed its size, or (PXB) is empty
 *   43  too many query parameters; a reply above 64 MiB
 * 3601  KMS: no token in the reply
 * 3602  KMS: no URL in the reply
 * 3603  no usable pool list; a download or delete could not be signed
 * 3604  no usable best node; the reply to a cloud or central upload is not JSON
 * 3605  a download was refused; the reply to a cloud or central upload has no URL
 * 3606  a delete was refused
 * 3607  the back-end says "protocol unsafe"
 * 3608  the back-end says "picture inexisted"
 * 3609  the back-end says "authorization fail"
 * 3610  an upload was refused
 * 3611  the upload has 50 MiB or more (a Tomcat client checks only its first file)
 * 3612  a central-storage download was refused
 *
 * A numeric "ErrorCode" other than 0 from a cloud or central back-end takes the place of 3605 and 3612. */

/* Values of enumType. These are neither the numbers of byStorageType nor those of dwStorageType. */
typedef enum NET_QUARN_SS_CLIENT_TYPE {
    NET_QUARN_SS_CLIENT_TYPE_TOMCAT = 1,
    NET_QUARN_SS_CLIENT_TYPE_PXB = 2,
    NET_QUARN_SS_CLIENT_TYPE_KMS = 3,
    NET_QUARN_SS_CLIENT_TYPE_CLOUD = 4,
    NET_QUARN_SS_CLIENT_TYPE_CENTRAL = 5
} NET_QUARN_SS_CLIENT_TYPE;

typedef struct NET_QUARN_SS_CLIENT_PARAM {
    DWORD enumType;                  /* NET_QUARN_SS_CLIENT_TYPE; any other value fails with 41 */
    NET_QUARN_HOST_ADDR struAddress; /* the back-end: an address, or a host name with a dot, up to 47 characters */
    BYTE byHttps;                    /* not 0: HTTPS, also to the gateway that the back-end names */
    BYTE byRes[3];                   /* never read */
} NET_QUARN_SS_CLIENT_PARAM;

/* Makes one of up to 2048 clients and returns its handle. Nothing is connected yet. */
QUARN_API LONG NET_QSS_CreateClient(const NET_QUARN_SS_CLIENT_PARAM* pClientParam);

/* Sets a parameter for the rest of the client's life. A name counts as the key that it begins with. The key of another
 * kind of client, and a control character in the name or the value, fail with 17.
 *
 *   "File-Path"           all      the file to upload, up to 255 characters (PXB: 259); in a form it also names a
 *                                  buffer. A Tomcat client collects up to ten and sends them all every time.
 *   "Filename-Code"       PXB      the body's first line, such as "filename=a.jpg&code=1"; up to 257 characters
 *   "KMS-Username"        KMS      both go into the URL of the login, which may have 259 characters in all
 *   "KMS-Password"        KMS
 *   "Access-Key"          cloud    of each key, the first 63 characters count
 *   "Secret-Key"          cloud
 *   "Pool-Id"             cloud    1 to 32 characters; by default the first pool that the back-end lists
 *   "Serial-Id"           cloud    1 to 64 characters
 *   "Central-Access-Key"  central  as for cloud
 *   "Central-Secret-Key"  central
 *   "Central-Pool-Id"     central
 *
 * Any other name adds "name=value" to the query of every upload, whose whole URL has to stay within 2048 characters. */
QUARN_API BOOL NET_QSS_ClientSetParam(LONG iHandle, const char* strParamName, const char* strParamVal);

/* In milliseconds, not 0; 5000 at first. The second is for the whole reply. Connecting, and the requests for a token, a
 * pool list or a best node, always have 5000. */
QUARN_API BOOL NET_QSS_ClientSetTimeout(LONG iHandle, DWORD dwSendTimeout, DWORD dwRecvTimeout);

/* Upload the client's file or files, or a buffer. strUrl gets the path and query of the stored object, and a terminator
 * if there is room; a Tomcat client leaves it alone. If they do not fit the call fails with 17, although the object has
 * been stored. Files are read while they are sent, except by a PXB client. */
QUARN_API BOOL NET_QSS_ClientDoUpload(LONG iHandle, char* strUrl, DWORD dwUrlLen);
QUARN_API BOOL NET_QSS_ClientDoUploadBuffer(LONG iHandle, char* strUrl, DWORD dwUrlLen, const char* pFileContent,
                                            DWORD dwContentLen);

/* strUrl is as an upload gave it: it begins with '/' and is not percent-encoded. *pFileContent belongs to the client,
 * is not terminated, and is NULL for an empty object. It lasts until the client's next upload, download or delete
 * begins, or the client ends: copy it before uploading it through the same client. */
QUARN_API BOOL NET_QSS_ClientDoDownload(LONG iHandle, const char* strUrl, char** pFileContent, DWORD* length);
QUARN_API BOOL NET_QSS_ClientDoDelete(LONG iHandle, const char* strUrl);

/* Waits for a call that is running on the client. */
QUARN_API BOOL NET_QSS_DestroyClient(LONG iHandle);

/* ---- Keyed hashes ------------------------------------------------------------------------------------------------ */

/* The HMAC-SHA-256 of a text in Base64: 44 characters and NO terminator. Less room fails with 43. The storage service
 * or the information-publishing server has to be running. */
QUARN_API BOOL NET_QSS_HAMSHA256(const char* pSrc, const char* pSecretKey, char* pOut, DWORD dwOutLen);

/* The same with 'A' in place of every '+', '/' and '=', which leaves only letters and digits. */
QUARN_API BOOL NET_QSS_GENERATE_SECRETKEY(const char* pSrc, const char* pKey, char* pOut, DWORD dwOutLen);

#ifdef __cplusplus
}
#endif

#endif /* QUARN_QSS_H */
