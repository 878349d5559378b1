/* A host of the storage service that keeps what devices upload in a folder.
 *
 * It has only the simple save callback: the service records each file in its database, and serves and deletes it from
 * there. That covers every dialect but central storage, which needs fnSSRWCbEx. */
#include <ctype.h>
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "quarn/qss.h"

enum { kStoredPathSize = 520, kMaxFolderLen = 259, kMaxNameLen = 96 };

static const char kUsage[] =
    "Usage: quarn-storage-host [options]\n"
    "Stores what devices upload in a folder and serves it again, until Ctrl-C.\n"
    "\n"
    "  --address IP          where to listen (127.0.0.1); a host name only with a dot,\n"
    "                        localhost is not resolved\n"
    "  --port NUMBER         (8080)\n"
    "  --folder PATH         for the objects and their database (storage)\n"
    "  --user NAME           who gets KMS tokens, with\n"
    "  --password TEXT\n"
    "  --access-key TEXT     who may sign cloud requests, with\n"
    "  --secret-key TEXT\n"
    "  --non-safe            admit anybody, and the Tomcat and PXB dialects\n"
    "  --certificate FILE    serve HTTPS with this PEM certificate and\n"
    "  --key FILE            its private key\n"
    "  --log FOLDER          write a log\n"
    "  --crypto-library FILE, --ssl-library FILE, --sqlite-library FILE\n"
    "                        if the system does not find them by their usual names\n"
    "  --help\n"
    "\n"
    "Without a user and without an access key, anybody gets a token.\n";

struct Options {
    NET_QUARN_SS_LISTEN_PARAM listen;
    NET_QUARN_SS_HTTPS_PARAM https;
    char folder[kMaxFolderLen + 1];
    const char* logFolder;
};

static volatile sig_atomic_t g_stop;

static void OnSignal(int number)
{
    (void)number;
    g_stop = 1;
}

/* Runs on the library's threads, many at a time. The name begins with a fresh token, so no two calls share a file. */
static BOOL Save(LONG listenHandle, char* fileName, void* data, DWORD length, char* storedPath, void* folder)
{
    (void)listenHandle;
    const int nameStart = snprintf(storedPath, kStoredPathSize, "%s/", (const char*)folder);
    snprintf(storedPath + nameStart, kMaxNameLen + 1, "%s", fileName);
    for (char* c = storedPath + nameStart; *c; ++c) {
        if (!isalnum((unsigned char)*c) && *c != '.' && *c != '-') {
            *c = '_'; /* the device chose it, and not every file system takes it */
        }
    }

    FILE* file = fopen(storedPath, "wb");
    if (!file) {
        perror(storedPath);
        return FALSE;
    }
    const int written = fwrite(data, 1, length, file) == length;
    if (fclose(file) != 0 || !written) {
        perror(storedPath);
        remove(storedPath);
        return FALSE;
    }
    printf("Stored %s (%lu bytes)\n", storedPath, (unsigned long)length);
    fflush(stdout);
    return TRUE;
}

static void Refuse(const char* problem, const char* text)
{
    fprintf(stderr, "%s: %s\nTry --help.\n", problem, text);
    exit(2);
}

static void Append(char* field, size_t size, const char* text)
{
    if (strlen(field) + strlen(text) >= size) {
        Refuse("Too long", text);
    }
    strcat(field, text);
}

#define SET(field, text) ((field)[0] = '\0', Append(field, sizeof(field), text))

static WORD ParsePort(const char* text)
{
    char* end;
    const long port = strtol(text, &end, 10);
    if (*end != '\0' || port < 1 || port > 65535) {
        Refuse("Not a port", text);
    }
    return (WORD)port;
}

/* The database keeps whole paths, which have to hold from whichever folder the host is started next time. */
static void SetFolder(struct Options* options, const char* path)
{
    const int absolute = path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':');
    options->folder[0] = '\0';
    if (!absolute) {
        if (!getcwd(options->folder, sizeof options->folder)) {
            Refuse("Needs an absolute folder", path);
        }
        Append(options->folder, sizeof options->folder, "/");
    }
    Append(options->folder, sizeof options->folder, path);
}

static void ParseOptions(int argc, char** argv, struct Options* options)
{
    static const struct option known[] = {{"address", required_argument, NULL, 'a'},
                                          {"port", required_argument, NULL, 'p'},
                                          {"folder", required_argument, NULL, 'f'},
                                          {"user", required_argument, NULL, 'u'},
                                          {"password", required_argument, NULL, 'w'},
                                          {"access-key", required_argument, NULL, 'A'},
                                          {"secret-key", required_argument, NULL, 'S'},
                                          {"non-safe", no_argument, NULL, 'n'},
                                          {"certificate", required_argument, NULL, 'c'},
                                          {"key", required_argument, NULL, 'k'},
                                          {"log", required_argument, NULL, 'l'},
                                          {"crypto-library", required_argument, NULL, '1'},
                                          {"ssl-library", required_argument, NULL, '2'},
                                          {"sqlite-library", required_argument, NULL, '3'},
                                          {"help", no_argument, NULL, 'h'},
                                          {NULL, 0, NULL, 0}};
    NET_QUARN_SS_LISTEN_PARAM* listen = &options->listen;
    const char* folder = "storage";
    SET(listen->struAddress.szIP, "127.0.0.1");
    listen->struAddress.wPort = 8080;

    for (int option; (option = getopt_long(argc, argv, "h", known, NULL)) != -1;) {
        /* clang-format off */
        switch (option) {
        case 'a': SET(listen->struAddress.szIP, optarg); break;
        case 'p': listen->struAddress.wPort = ParsePort(optarg); break;
        case 'f': folder = optarg; break;
        case 'u': SET(listen->szKMSUserName, optarg); break;
        case 'w': SET(listen->szKMSPassword, optarg); break;
        case 'A': SET(listen->szAccessKey, optarg); break;
        case 'S': SET(listen->szSecretKey, optarg); break;
        case 'n': listen->byNonSafeProtocol = 1; break;
        case 'c': SET(options->https.szUserCertificateFile, optarg); break;
        case 'k': SET(options->https.szUserPrivateKeyFile, optarg); break;
        case 'l': options->logFolder = optarg; break;
        case '1': NET_QSS_SetSDKInitCfg(NET_QUARN_SS_INIT_CFG_LIBEAY_PATH, optarg); break;
        case '2': NET_QSS_SetSDKInitCfg(NET_QUARN_SS_INIT_CFG_SSLEAY_PATH, optarg); break;
        case '3': NET_QSS_SetSDKInitCfg(NET_QUARN_SS_INIT_CFG_SQLITE3_PATH, optarg); break;
        case 'h': fputs(kUsage, stdout); exit(0);
        default: fputs("Try --help.\n", stderr); exit(2);
        }
        /* clang-format on */
    }
    if (optind < argc) {
        Refuse("Not an option", argv[optind]);
    }
    SetFolder(options, folder);
}

static void CheckPair(const char* first, const char* second, const char* names)
{
    if (!*first != !*second) {
        Refuse("These go together", names);
    }
}

/* The service reads these only when a device connects, which is a late time to learn of a mistyped name. */
static void CheckReadable(const char* path)
{
    if (*path && access(path, R_OK) != 0) {
        Refuse("Cannot read", path);
    }
}

static int Failed(const char* step)
{
    fprintf(stderr, "Could not %s: error %lu (see quarn/qss.h)\n", step, (unsigned long)NET_QSS_GetLastError());
    return 1;
}

/* The two mistakes that a first start most often makes. */
static int FailedToListen(const NET_QUARN_HOST_ADDR* address)
{
    const unsigned long error = (unsigned long)NET_QSS_GetLastError();
    fprintf(stderr, "Could not listen on %s port %u: error %lu (see quarn/qss.h)\n", address->szIP, address->wPort,
            error);
    if (error == 17 && !strchr(address->szIP, '.') && !strchr(address->szIP, ':')) {
        fputs("Only a host name with a dot is resolved; give an address, such as 127.0.0.1.\n", stderr);
    } else if (error == 72) {
        fputs("Another program has that port, or the address is not this machine's; try another --port.\n", stderr);
    }
    return 1;
}

static int Serve(struct Options* options)
{
    NET_QUARN_SS_LISTEN_PARAM* listen = &options->listen;
    if (options->logFolder && !NET_QSS_SetLogToFile(2, options->logFolder, TRUE)) {
        return Failed("start the log");
    }
    listen->byHttps = options->https.byHttps = options->https.szUserCertificateFile[0] != '\0';
    if (listen->byHttps && !NET_QSS_SetListenHttpsParam(&options->https)) {
        return Failed("set the certificate");
    }
    listen->fnSStorageCb = Save;
    listen->pUserData = options->folder;
    const LONG handle = NET_QSS_StartListen(listen);
    if (handle == SDK_INVALID_ID) {
        return FailedToListen(&listen->struAddress);
    }

    printf("Listening for %s on %s port %u, storing in %s\n", listen->byHttps ? "HTTPS" : "HTTP",
           listen->struAddress.szIP, listen->struAddress.wPort, options->folder);
    fflush(stdout);
    while (!g_stop) {
        sleep(1);
    }
    return NET_QSS_StopListen(handle) ? 0 : Failed("stop");
}

int main(int argc, char** argv)
{
    static struct Options options;
    ParseOptions(argc, argv, &options);
    CheckPair(options.listen.szKMSUserName, options.listen.szKMSPassword, "--user and --password");
    CheckPair(options.listen.szAccessKey, options.listen.szSecretKey, "--access-key and --secret-key");
    CheckPair(options.https.szUserCertificateFile, options.https.szUserPrivateKeyFile, "--certificate and --key");
    CheckReadable(options.https.szUserCertificateFile);
    CheckReadable(options.https.szUserPrivateKeyFile);
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);

    /* The service makes the folder for its database. */
    if (!NET_QSS_SetSDKInitCfg(NET_QUARN_SS_INIT_CFG_SDK_PATH, options.folder) || !NET_QSS_Init()) {
        return Failed("start the storage service with a database in that folder");
    }
    const int status = Serve(&options);
    NET_QSS_Fini();
    return status;
}
