// Linux only: unzip checks the archive.
#include <gmock/gmock.h>

#include "src/Module/Log/LogService.h"
#include "tests/core/CoreFixture.h"
#include "tests/core/LogFixture.h"
#include "tests/support/posix/Process.h"

namespace {

using namespace Ostrel;
using namespace Testing;

using LogArchive = CoreFixture;

TEST_F(LogArchive, UnzipGivesBackEveryLineThatTheWriterRotatedAway)
{
    CLogService service;
    service.SwitchFileService(TRUE, "logs", 1000, FALSE);
    std::string written;
    // 505 lines of 100 bytes fill fifty files of 1000 bytes and leave five lines over, so both
    // full and partly filled files are covered.
    for (int i = 0; i < 10 * 50 + 5; ++i) {
        const std::string text = Format("%067d", i);  // ten lines to a file
        ASSERT_EQ(service.WriteLog(kLogLevelInfo, text.c_str()), kLogOk);
        written += text + "\r\n";
    }
    service.StopWriteThread();

    const std::set<std::string> files = FilesIn("logs");
    ASSERT_THAT(files, testing::ElementsAre("SdkLog_1.log", testing::MatchesRegex(R"(SdkLog_[0-9]{8}_[0-9]{9}\.zip)"),
                                            "SdkLog_2_W.log"));
    // The set is sorted. In a name such as SdkLog_20..., the 0 sorts before the underscore of
    // SdkLog_2_W.log, so the archive is the second entry.
    const std::string archive = "logs/" + *std::next(files.begin());
    EXPECT_EQ(RunProgram({"unzip", "-t", archive}).status, 0);

    const std::string lines = RunProgram({"unzip", "-p", archive}).output + ReadFile("logs/SdkLog_2_W.log");
    std::string texts;
    for (size_t start = 0; start < lines.size(); start += 100) {
        // A record is 31 bytes of prefix, 67 of text and 2 of line end. Taking 69 bytes from
        // offset 31 keeps the text with its CR LF, as in written.
        texts += lines.substr(start + 31, 69);
    }
    EXPECT_EQ(texts, written);
}

}  // namespace
