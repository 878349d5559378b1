/*
 * Writes pages of exactly one file's size through a log service, then checks what the rotation
 * left in the directory: which numbers exist, which page each file holds and what went into a zip.
 * The file being written has _W in its name and loses it when the service moves on to another
 * file, so a full file can still carry the mark. Recycle and Archive choose between reusing
 * numbers and packing the finished files.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <vector>

#include "runtime/File.h"
#include "src/Base/Utils/ByteReader.h"
#include "src/Module/Log/LogService.h"
#include "tests/core/CoreFixture.h"
#include "tests/core/LogFixture.h"

namespace {

using namespace Ostrel;
using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::SizeIs;

constexpr DWORD kFileSize = 100;

// Fills one file.
std::string Page(int number)
{
    std::string page = "page " + std::to_string(number);
    page.resize(kFileSize, '.');
    return page;
}

void WritePages(CLogService& service, int first, int last)
{
    for (int number = first; number <= last; ++number) {
        ASSERT_EQ(service.WriteFile(Page(number).data(), kFileSize), kLogOk);
    }
}

std::string Finished(int number)
{
    return "logs/SdkLog_" + std::to_string(number) + ".log";
}

std::vector<std::string> FilesEndingIn(const std::string& suffix)
{
    std::vector<std::string> paths;
    for (const std::string& name : FilesIn("logs")) {
        if (EndsWith(name, suffix)) {
            paths.push_back("logs/" + name);
        }
    }
    return paths;
}

// The names in the local headers of a zip file.
std::vector<std::string> EntriesOf(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    std::vector<std::string> names;
    // In a local header the packed size is at byte 18, after the 4 of the signature and the 14
    // skipped, and the lengths of name and extra field are at 26 and 28. The loop ends at the
    // central directory, whose signature differs.
    for (CByteReader in(bytes); in.Bytes(4) == "PK\3\4";) {
        in.Skip(14);
        const uint32_t packedSize = in.U32LE();
        in.Skip(4);
        const uint16_t nameSize = in.U16LE();
        const uint16_t extraSize = in.U16LE();
        names.emplace_back(in.Bytes(nameSize));
        in.Skip(extraSize + packedSize);
    }
    return names;
}

void ExpectPagesOnDisk(int first, int last)
{
    std::string all;
    for (const std::string& path : FilesEndingIn(".log")) {
        all += ReadFile(path);
    }
    for (int number = first; number <= last; ++number) {
        EXPECT_TRUE(Contains(all, Page(number))) << number;
    }
}

class LogFiles : public CoreFixture {
protected:
    void Recycle() { ASSERT_EQ(service.SwitchFileService(TRUE, "logs", kFileSize, TRUE), kLogOk); }
    void Archive() { ASSERT_EQ(service.SwitchFileService(TRUE, "logs", kFileSize, FALSE), kLogOk); }

    CLogService service;
};

TEST_F(LogFiles, RecyclingKeepsFileOneAndReusesTwoToTen)
{
    Recycle();
    WritePages(service, 1, 21);

    // Pages 1 to 10 fill files 1 to 10, pages 11 to 19 go to files 2 to 10, and 20 and 21 to files
    // 2 and 3. File 4 thus still holds page 13 from the round before.
    EXPECT_THAT(FilesIn("logs"), SizeIs(10));
    EXPECT_EQ(ReadFile(Finished(1)), Page(1));
    EXPECT_EQ(ReadFile(Finished(10)), Page(19));
    EXPECT_EQ(ReadFile(Finished(2)), Page(20));
    EXPECT_EQ(ReadFile("logs/SdkLog_3_W.log"), Page(21));
    EXPECT_EQ(ReadFile(Finished(4)), Page(13));
}

TEST_F(LogFiles, ANullDirectoryIsTheDefaultWhereFileOneOfAnEarlierRunMakesWay)
{
    const std::string directory = ZRT_DEFAULT_LOG_DIR;
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    WriteFile(directory + "SdkLog_1.log", "earlier");

    ASSERT_EQ(service.SwitchFileService(TRUE, nullptr, 0, TRUE), kLogOk);
    EXPECT_EQ(service.WriteFile("now", 3), kLogOk);
    service.SwitchFileService(FALSE, nullptr, 0, TRUE);
    EXPECT_THAT(FilesIn(directory), ElementsAre("SdkLog_1_W.log"));
    EXPECT_EQ(ReadFile(directory + "SdkLog_1_W.log"), "now");
    std::filesystem::remove_all(directory);
}

TEST_F(LogFiles, FiftyFilesMakeAnArchiveAndAFileThatCannotBeReadStays)
{
    Archive();
    WritePages(service, 1, 50);
    std::filesystem::remove(Finished(7));
    // A directory of that name cannot be read as a file. Page 50 is still in a _W file here, and
    // the packing comes with the write of page 51.
    std::filesystem::create_directory(Finished(7));
    WritePages(service, 51, 51);

    // File 1 is packed and also stays, so page 51 goes to file 2.
    EXPECT_THAT(FilesEndingIn(".log"), ElementsAre(Finished(1), "logs/SdkLog_2_W.log", Finished(7)));
    ASSERT_THAT(FilesEndingIn(".zip"), SizeIs(1));
    const auto entries = EntriesOf(FilesEndingIn(".zip")[0]);
    ASSERT_THAT(entries, SizeIs(49));
    EXPECT_EQ(entries.front(), "SdkLog_1.log");
    EXPECT_EQ(entries.back(), "SdkLog_50.log");
}

TEST_F(LogFiles, AChangeOfModePacksTheFilesSoFar)
{
    Recycle();
    WritePages(service, 1, 12);
    Archive();
    WritePages(service, 13, 15);
    ASSERT_THAT(FilesEndingIn(".zip"), SizeIs(1));
    const std::string first = FilesEndingIn(".zip")[0];
    // Twelve pages in recycling mode leave ten files. After that file 1 stays and pages 13 to 15
    // take files 2 to 4, which makes the four entries of the second archive.
    EXPECT_THAT(EntriesOf(first), SizeIs(10));
    std::filesystem::remove(first);

    Recycle();
    WritePages(service, 16, 16);
    ASSERT_THAT(FilesEndingIn(".zip"), SizeIs(1));
    EXPECT_THAT(EntriesOf(FilesEndingIn(".zip")[0]), SizeIs(4));
    EXPECT_THAT(FilesEndingIn(".log"), ElementsAre(Finished(1), "logs/SdkLog_2_W.log"));
}

TEST_F(LogFiles, WithoutZlibNothingIsLost)
{
    CapturedLog log;
    // Comes before Archive, which is where the library is loaded. The path does not carry over to
    // other tests, as RunningCore sets it again for each fixture.
    CoreBase_SetDllPath(BASE_DLL_ZLIB, "no-such-library");
    Archive();
    EXPECT_THAT(log.Take(), HasSubstr("CLogService::SwitchFileService Load zlib library Failed"));

    WritePages(service, 1, 60);
    ExpectPagesOnDisk(1, 60);
    EXPECT_THAT(FilesEndingIn(".zip"), SizeIs(0));
}

TEST_F(LogFiles, ARestartLosesNothingAndKeepsTheSizeLimit)
{
    {
        CLogService earlier;
        earlier.SwitchFileService(TRUE, "logs", kFileSize, FALSE);
        WritePages(earlier, 1, 3);
    }
    Archive();
    WritePages(service, 4, 9);

    ExpectPagesOnDisk(1, 9);
    // Nine files for nine pages: page 4 did not go into the full file that the earlier service
    // left.
    EXPECT_THAT(FilesIn("logs"), SizeIs(9));
}

TEST_F(LogFiles, SwitchingBackOnAppendsAndANewDirectoryStartsAtOneWithTheHeader)
{
    service.SetLogHeader("header ");
    Recycle();
    service.WriteFile("one ", 4);
    service.SwitchFileService(FALSE, nullptr, 0, TRUE);
    service.WriteFile("off ", 4);
    Recycle();
    service.WriteFile("two", 3);
    WritePages(service, 1, 1);

    service.SetLogFilePrefix("QSS");
    service.SwitchFileService(TRUE, "moved", 0, TRUE);
    service.WriteFile("three", 5);
    // The header comes with each switching on, not with each file, so file 1 has it twice and file
    // 2 not at all. The 21 bytes in file 1 and a page of 100 would pass the limit of 100, so the
    // page starts file 2.
    EXPECT_EQ(ReadFile(Finished(1)), "header one header two");
    EXPECT_EQ(ReadFile(Finished(2)), Page(1));
    EXPECT_EQ(ReadFile("moved/QSSSdkLog_1_W.log"), "header three");
}

TEST_F(LogFiles, AMissingDirectoryCostsOnlyTheLinesUntilItIsThere)
{
    service.SwitchFileService(TRUE, "parent/logs", 0, TRUE);
    EXPECT_EQ(service.WriteFile("lost", 4), kLogFileFailed);
    std::filesystem::create_directories("parent/logs");
    // The service tries the file again at this write, with no new switch; the line lost before is
    // not kept for later.
    EXPECT_EQ(service.WriteFile("kept", 4), kLogOk);
    EXPECT_EQ(ReadFile("parent/logs/SdkLog_1_W.log"), "kept");
}

}  // namespace
