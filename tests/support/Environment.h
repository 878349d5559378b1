#pragma once

#include <cstddef>
#include <string>

namespace Testing {

// Paths into the source tree and the build tree.
std::string SourcePath(const std::string& relative);
std::string BuildPath(const std::string& relative);

// "ca", "foreign-ca"; "server" (localhost, 127.0.0.1, ::1) and "client", both signed by "ca"; and "foreign"
// (localhost), signed by "foreign-ca". PEM, RSA-2048.
std::string CertificateFile(const std::string& name);
std::string KeyFile(const std::string& name);

// The libraries that are loaded at run time. On Linux these are the default names; under Wine they are the paths of
// the cross-built DLLs, which a test has to hand to the library (the crypto library before the SSL library).
std::string CryptoLibrary();
std::string SslLibrary();
std::string SqliteLibrary();
std::string ZlibLibrary();

// Loads a library for good and gives one of its functions, or null.
void* LibraryFunction(const std::string& library, const char* name);

bool OnWindows();

// What this process holds. On Windows descriptors are handles.
size_t ThreadCount();
size_t DescriptorCount();
size_t ResidentBytes();
size_t HeapBytes();  // 0 under a sanitizer, which has a heap of its own
double ProcessorSeconds();

void RaiseDescriptorLimit();

// For this process and the programs that it starts from now on.
void SetVariable(const std::string& name, const std::string& value);

}  // namespace Testing
