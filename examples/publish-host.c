/* Publishes one program, a description and its material files, to the first display device that asks for it, and
 * prints the progress. */
#include <quarn/qips.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kMaxFiles = 16, kProgramFile = 2 };

static NET_QUARN_PUBLISH_SINGLE_FILE g_files[kMaxFiles];
static WORD g_fileCount;
static LONG g_connection = SDK_INVALID_ID;

static BOOL OnDevice(DWORD connection, DWORD type, void* in, DWORD inLen, void* out, DWORD outLen, void* user)
{
    NET_QUARN_PUBLISH_FILE_LIST* list = out;
    LONG none = SDK_INVALID_ID;
    (void)in, (void)inLen, (void)outLen, (void)user;

    if (type != NET_QUARN_INFO_PUBLISH_CB_PACKAGE ||
        !__atomic_compare_exchange_n(&g_connection, &none, (LONG)connection, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
        return FALSE;
    }
    list->byFileNum = g_fileCount;
    list->pStruSingleFile = g_files;
    return TRUE;
}

static NET_QUARN_PUBLISH_SINGLE_FILE* AddFile(DWORD type, size_t length)
{
    NET_QUARN_PUBLISH_SINGLE_FILE* file = &g_files[g_fileCount++];
    file->dwFileType = type;
    file->dwId = g_fileCount;
    file->dwFileLen = (DWORD)length;
    return file;
}

static BOOL AddMaterial(const char* path)
{
    FILE* stream = fopen(path, "rb");
    const long length = stream && fseek(stream, 0, SEEK_END) == 0 ? ftell(stream) : -1;
    if (stream) {
        fclose(stream);
    }
    if (length < 0 || strlen(path) >= sizeof g_files[0].szFilePath) {
        fprintf(stderr, "Cannot read %s\n", path);
        return FALSE;
    }
    strcpy(AddFile(NET_QUARN_PUBLISH_FILE_MATERIAL, (size_t)length)->szFilePath, path);
    return TRUE;
}

/* Reading a final value returns once the device has closed its connection. */
static BOOL FollowDevice(LONG listener)
{
    DWORD progress = 0, shown = 0, state = NET_QUARN_INFO_PUBLISH_STATE_NONE;
    while (progress < 100 && state <= NET_QUARN_INFO_PUBLISH_STATE_PUBLISHING) {
        const LONG connection = __atomic_load_n(&g_connection, __ATOMIC_SEQ_CST);
        usleep(100000);
        if (connection != SDK_INVALID_ID && NET_QIPS_GetUploadState(listener, connection, &state) &&
            NET_QIPS_GetProgress(listener, connection, &progress) && progress != shown) {
            printf("%u%%\n", (unsigned)(shown = progress));
        }
    }
    if (progress < 100) {
        printf("Failed with state %u\n", (unsigned)state);
    }
    return progress == 100;
}

int main(int argc, char** argv)
{
    NET_QUARN_INFO_PUBLISH_PARAM param = {0};
    LONG listener;
    BOOL published;

    if (argc < 4 || argc - 3 > kMaxFiles) {
        fprintf(stderr, "Usage: quarn-publish-host ADDRESS PORT DESCRIPTION [MATERIAL-FILE]...\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    AddFile(kProgramFile, strlen(argv[3]))->pFileData = (const BYTE*)argv[3];
    for (int i = 4; i < argc; ++i) {
        if (!AddMaterial(argv[i])) {
            return 1;
        }
    }

    snprintf(param.struAddress.szIP, sizeof param.struAddress.szIP, "%s", argv[1]);
    param.struAddress.wPort = (WORD)atoi(argv[2]);
    param.fnCB = OnDevice;
    listener = NET_QIPS_Init() ? NET_QIPS_InfoPublishListen(&param) : SDK_INVALID_ID;
    if (listener == SDK_INVALID_ID) {
        fprintf(stderr, "Cannot listen: error %u\n", (unsigned)NET_QIPS_GetLastError());
    } else {
        printf("Waiting for a device on %s:%s\n", argv[1], argv[2]);
    }
    published = listener != SDK_INVALID_ID && FollowDevice(listener);
    NET_QIPS_Fini();
    return published ? 0 : 1;
}
