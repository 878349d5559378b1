#include "tests/support/Environment.h"

namespace Testing {
namespace {

std::string Library(const char* linuxName, const char* windowsName)
{
    return OnWindows() ? std::string("Z:" QUARN_WINDOWS_DEPS "/bin/") + windowsName : linuxName;
}

// Wine shows the Linux file system as drive Z.
std::string Absolute(const std::string& path)
{
    return OnWindows() ? "Z:" + path : path;
}

}  // namespace

std::string SourcePath(const std::string& relative)
{
    return Absolute(QUARN_SOURCE_DIR "/" + relative);
}

std::string BuildPath(const std::string& relative)
{
    return Absolute(QUARN_BUILD_DIR "/" + relative);
}

std::string CertificateFile(const std::string& name)
{
    return BuildPath("certificates/" + name + ".pem");
}

std::string KeyFile(const std::string& name)
{
    return BuildPath("certificates/" + name + ".key");
}

std::string CryptoLibrary()
{
    return Library("libcrypto.so.3", "libcrypto-3-x64.dll");
}

std::string SslLibrary()
{
    return Library("libssl.so.3", "libssl-3-x64.dll");
}

std::string SqliteLibrary()
{
    return Library("libsqlite3.so.0", "sqlite3.dll");
}

std::string ZlibLibrary()
{
    return Library("libz.so.1", "zlib1.dll");
}

}  // namespace Testing
