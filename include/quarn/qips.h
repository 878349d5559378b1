/* The information-publishing server: TCP listeners from which display devices fetch schedules, programs, materials and
 * firmware, and to which they send screenshots. The host supplies all content through one callback and follows each
 * connection by polling. Devices are not authenticated.
 *
 * Any thread may call these functions, except that the callback must not start or stop the service or a listener. A
 * function that fails returns FALSE or SDK_INVALID_ID and leaves the reason for NET_QIPS_GetLastError. Zero every
 * record before filling it. */
#ifndef QUARN_QIPS_H
#define QUARN_QIPS_H

#include "quarn/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Start and stop ---------------------------------------------------------------------------------------------- */

/* Counted: the service runs until each NET_QIPS_Init has had its NET_QIPS_Fini. The last one stops every listener. It
 * is independent of the storage service, with which it shares the log. */
QUARN_API BOOL NET_QIPS_Init(void);
QUARN_API BOOL NET_QIPS_Fini(void);

/* The calling thread's last error. Success sets it to 0, except that of NET_QIPS_Fini.
 *
 *    3  the service is not initialised
 *   12  there is no such listener to stop
 *   17  a bad argument; an address and port that another listener has
 *   41  out of memory or threads
 *   44  the listening socket could not be made
 *   46  there are 100 listeners already
 *   72  the address could not be bound
 *   75  the socket could not listen
 *  103  the log-switch file rules the log settings */
QUARN_API DWORD NET_QIPS_GetLastError(void);

/* Level 0 is off, 1 errors, 2 adds debug lines, 3 everything. With bAutoDel the run's first file and its nine
 * newest are kept; without it old files are zipped. */
QUARN_API BOOL NET_QIPS_SetLogToFile(DWORD dwLogLevel, const char* strLogDir, BOOL bAutoDel);

/* ---- The callback ------------------------------------------------------------------------------------------------ */

typedef enum NET_QUARN_INFO_PUBLISH_CB_TYPE {
    /* In: NET_QUARN_PUBLISH_PACKAGE_REQ. Out: NET_QUARN_PUBLISH_FILE_LIST. After FALSE nothing is sent, and the
     * connection stays open. */
    NET_QUARN_INFO_PUBLISH_CB_PACKAGE = 0,
    /* In: NET_QUARN_SCREEN_SHOT. FALSE is only logged. */
    NET_QUARN_INFO_PUBLISH_CB_SCREEN_SHOT = 1,
    /* Out: NET_QUARN_UPGRADE_INFO. FALSE closes the connection. */
    NET_QUARN_INFO_PUBLISH_CB_UPGRADE = 2
} NET_QUARN_INFO_PUBLISH_CB_TYPE;

/* Runs on the thread of the device's connection, for several connections at once. iLLinkHandle, 0 to 127, names the
 * connection in NET_QIPS_GetProgress and NET_QIPS_GetUploadState. lpOutBuffer arrives zeroed. Both buffers are valid
 * only during the call. */
typedef BOOL (*NET_QUARN_INFO_PUBLISH_CB)(DWORD iLLinkHandle, DWORD dwType, void* lpInBuffer, DWORD dwInBufferLen,
                                          void* lpOutBuffer, DWORD dwOutBufferLen, void* pUserData);

/* Any other dwPublishType asks for a program. */
enum { NET_QUARN_PUBLISH_TYPE_SCHEDULE = 1 };

/* What a device asks for. The library reads only dwPublishType; the rest is between the device and the host. */
typedef struct NET_QUARN_PUBLISH_PACKAGE_REQ {
    DWORD dwPublishType;
    DWORD dwParam1;
    DWORD dwParam2;
    BYTE byParam3[32]; /* as the device sent them; not terminated */
    DWORD dwParam4;
    BYTE byRes[16];
} NET_QUARN_PUBLISH_PACKAGE_REQ;

/* dwFileType 1, 2, 3 and 7 are data files, which are sent from memory. Records of any other type than these and the
 * material's are skipped. */
enum { NET_QUARN_PUBLISH_FILE_MATERIAL = 4 };

typedef struct NET_QUARN_PUBLISH_SINGLE_FILE {
    DWORD dwFileType;
    DWORD dwId;     /* a device asks for the materials of a schedule by this */
    DWORD dwParam1; /* these two go to the device in the file's header */
    DWORD dwParam2;
    DWORD dwFileLen; /* of the data or of the material file; a data file must not be empty */
    BYTE byRes[12];
    const BYTE* pFileData; /* a data file's bytes */
    char szFilePath[264];  /* a material's file, below 4 GiB */
} NET_QUARN_PUBLISH_SINGLE_FILE;

/* The records, and the data that they point to, are not copied. They stay in use until the host has read the
 * connection's final value, or the listener has stopped. */
typedef struct NET_QUARN_PUBLISH_FILE_LIST {
    WORD byFileNum;
    BYTE byRes1[6];
    const NET_QUARN_PUBLISH_SINGLE_FILE* pStruSingleFile;
    BYTE byRes2[32];
} NET_QUARN_PUBLISH_FILE_LIST;

typedef struct NET_QUARN_SCREEN_SHOT {
    DWORD dwScreenInfo;     /* the device's own word about the picture */
    DWORD dwScreenTotalLen; /* at most 10 MiB */
    BYTE* pScreenPic;       /* valid only during the callback */
    BYTE byRes[32];
} NET_QUARN_SCREEN_SHOT;

typedef struct NET_QUARN_UPGRADE_INFO {
    char szUpgradeFile[260]; /* the firmware file: not empty, below 4 GiB */
    DWORD dwFileSize;        /* set by the library after the callback */
    BYTE byRes[32];
} NET_QUARN_UPGRADE_INFO;

/* ---- Listeners --------------------------------------------------------------------------------------------------- */

typedef struct NET_QUARN_INFO_PUBLISH_PARAM {
    NET_QUARN_HOST_ADDR struAddress; /* an empty text is every IPv4 address */
    NET_QUARN_INFO_PUBLISH_CB fnCB;  /* without one, requests go unanswered */
    void* pUserData;
    BYTE byUpgradeMode; /* 1: whoever connects is sent firmware, and nothing else is served */
    BYTE byRes[31];
} NET_QUARN_INFO_PUBLISH_PARAM;

/* Returns the listener's handle, 0 to 99. The callback may run before this returns. */
QUARN_API LONG NET_QIPS_InfoPublishListen(const NET_QUARN_INFO_PUBLISH_PARAM* lpInfoPublishPara);

/* Resets the listener's connections and waits for running callbacks. A device that has stopped reading delays it by up
 * to 5 s. */
QUARN_API BOOL NET_QIPS_StopInfoPublisListen(LONG lHandle);

/* ---- Progress and state ------------------------------------------------------------------------------------------ */

/* Any other value is the status with which the device refused: 1003 to 1008 during an upgrade. */
typedef enum NET_QUARN_INFO_PUBLISH_STATE {
    NET_QUARN_INFO_PUBLISH_STATE_NONE = 0,
    NET_QUARN_INFO_PUBLISH_STATE_PUBLISHING = 1, /* with progress 100: published */
    NET_QUARN_INFO_PUBLISH_STATE_CONNECTION_LOST = 2,
    NET_QUARN_INFO_PUBLISH_STATE_SEND_FAILED = 8, /* also: the device refused within a material */
    NET_QUARN_INFO_PUBLISH_STATE_UPGRADED = 1000,
    NET_QUARN_INFO_PUBLISH_STATE_UPGRADING = 1001,
    NET_QUARN_INFO_PUBLISH_STATE_UPGRADE_FAILED = 1002
} NET_QUARN_INFO_PUBLISH_STATE;

/* Progress 100 and every state but 0, 1, 1000 and 1001 are final values. A call that reads one WAITS until the device
 * has closed the connection or the listener stops. When it returns, the host's records are no longer in use and
 * iLLinkHandle may be given to the next connection; until then it keeps its last values. A device that has gone
 * without closing, as at a power cut, counts as closed once TCP has given up on it: within three minutes on an idle
 * connection.
 *
 * A listener has 128 connection numbers. One whose package request reached the callback, or whose upgrade started,
 * stays taken until its final value has been read; with all of them taken, new connections are closed.
 *
 * Both calls fail with 17 for an unknown listener or a number outside 0 to 127. */
QUARN_API BOOL NET_QIPS_GetUploadState(LONG lUploadHandle, LONG iLLinkHandle, DWORD* pProgress);

/* The percentage of material or firmware bytes sent. An upgrade stays at 99 until the device reports success. */
QUARN_API BOOL NET_QIPS_GetProgress(LONG lHandle, LONG iLLinkHandle, DWORD* pProgress);

#ifdef __cplusplus
}
#endif

#endif /* QUARN_QIPS_H */
