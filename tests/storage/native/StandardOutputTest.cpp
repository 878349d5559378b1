// Linux only: standard output is pointed at a file while the service starts.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cstdio>

#include "tests/storage/StorageHost.h"

using namespace Testing;
using testing::HasSubstr;

namespace {

constexpr char kOutputFile[] = "output";

// Sends standard output to a file, buffered in full as the C library does for a file, until it goes.
class OutputToFile {
public:
    OutputToFile()
    {
        std::fflush(stdout);
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        const int file = open(kOutputFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDOUT_FILENO);
        close(file);
    }
    OutputToFile(const OutputToFile&) = delete;
    OutputToFile& operator=(const OutputToFile&) = delete;
    ~OutputToFile()
    {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }

private:
    const int m_saved = dup(STDOUT_FILENO);
};

TEST(StandardOutput, HasTheStartLinesAsSoonAsTheyArePrinted)
{
    std::string written;
    {
        const OutputToFile redirected;
        const RunningService service;
        written = ReadFile(kOutputFile);
    }
    EXPECT_THAT(written, HasSubstr("NET_PELLAM_Init in ...\n"));
    EXPECT_THAT(written, HasSubstr("CUtilsGlobalCtrl::InitAllResource SUCC\n"));
    EXPECT_THAT(written, HasSubstr("NET_PELLAM_Init SUCC\n"));
}

}  // namespace
