/*
 * Tests the log switch file, the XML cursor that walks such files, the table of library paths and
 * the lookup of the module's directory. The switch file tests write XML into a file, have it read
 * for the storage module and compare the returned record, the captured log and the core's log
 * tags. The tags live in the core, so they carry over from one read to the next within a test. The
 * path table likewise keeps its entries across runs of the core until it is cleared.
 */
#include "Public/ComPublic.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "runtime/Module.h"
#include "src/Depend/XMLBase/XmlCoreBase.h"
#include "tests/core/CoreFixture.h"
#include "tests/core/LogFixture.h"

namespace {

using namespace Ostrel;
using namespace Testing;

const std::string kLevel = "<logLevel>2</logLevel>";
const std::string kDirectory = "<logDirectory>./logs</logDirectory>";
const std::string kAutoDelete = "<autoDelete>TRUE</autoDelete>";

// Puts a CMSLog section with level 1 in front, so that a reader taking the first logLevel it meets
// would give 1 and not the SSLog value.
std::string StorageLog(const std::string& settings)
{
    return "<?xml version=\"1.0\"?>\n<SdkLocal><CMSLog><logLevel>1</logLevel></CMSLog><SSLog>" + settings +
           "</SSLog></SdkLocal>";
}

class LogSwitchFile : public CoreFixture {
protected:
    BOOL Check(const std::string& content)
    {
        WriteFile("VAVIREREZ_Log_Switch.xml", content);
        return COM_PUB_CheckLogSwitchFile(kLogModuleStorage, &info);
    }

    // Reads the tags back by probing each number below 1100, which covers the largest expected
    // one, 1005. The tags are not cleared first, so a result includes those of earlier calls.
    std::vector<DWORD> TagsAfter(const std::string& list)
    {
        EXPECT_TRUE(Check(StorageLog(kLevel + kDirectory + kAutoDelete + list)));
        std::vector<DWORD> tags;
        for (DWORD tag = 0; tag < 1100; ++tag) {
            if (Core().IsLogTagOn(tag)) {
                tags.push_back(tag);
            }
        }
        return tags;
    }

    LOG_SWITCH_INFO info{};
};

TEST_F(LogSwitchFile, GivesTheModulesSettings)
{
    ASSERT_TRUE(Check(StorageLog(kLevel + "<other/>" + kDirectory + kAutoDelete)));
    EXPECT_EQ(info.nLogLevel, 2);
    EXPECT_STREQ(info.szLogDirectory, "./logs");
    EXPECT_TRUE(info.bAutoDelete);

    ASSERT_TRUE(Check(StorageLog(kLevel + "<logDirectory>" + std::string(400, 'd') +
                                 "</logDirectory><autoDelete>false</autoDelete>")));
    // Of 400 characters 259 are kept, followed by the terminator.
    EXPECT_EQ(info.szLogDirectory, std::string(259, 'd'));
    EXPECT_FALSE(info.bAutoDelete);
}

TEST_F(LogSwitchFile, SaysWhatIsWrongAndLeavesTheTagsAlone)
{
    CapturedLog log;
    CoreBase_AddLogTag(kLogTagMqtt);
    // This test has not written a file yet. A missing file and an empty logDirectory both fail
    // without an error line, unlike the cases below.
    EXPECT_FALSE(COM_PUB_CheckLogSwitchFile(kLogModuleStorage, &info));
    EXPECT_FALSE(Check(StorageLog(kLevel + "<logDirectory/>" + kAutoDelete)));
    EXPECT_THAT(log.Take(), testing::Not(testing::HasSubstr("[ERR]")));

    // The settings are searched forward in the order level, directory, autoDelete. That is why a
    // file with the directory first is told "No logDirectory", although it has one. The padded
    // case differs from a valid file by its 2048 spaces alone.
    const struct {
        std::string content;
        const char* line;
    } cases[] = {
        {"", "Parse VAVIREREZ_Log_Switch.xml Failed"},
        {"<SdkLocal><SSLog></SdkLocal>", "Parse VAVIREREZ_Log_Switch.xml Failed"},
        {StorageLog(kLevel + kDirectory + kAutoDelete + std::string(2048, ' ')),
         "Parse VAVIREREZ_Log_Switch.xml Failed"},
        {"<Other><SSLog/></Other>", "No SdkLocal"},
        {"<SdkLocal><CMSLog/></SdkLocal>", "No SdkLog"},
        {StorageLog(kDirectory), "No logLevel"},
        {StorageLog("<logLevel/>" + kDirectory + kAutoDelete), "No logLevel"},
        {StorageLog("<logLevel>4</logLevel>"), "Invalid nLogLevel"},
        {StorageLog("<logLevel>high</logLevel>"), "Invalid nLogLevel"},
        {StorageLog(kDirectory + kLevel + kAutoDelete), "No logDirectory"},
        {StorageLog(kLevel + kDirectory), "No autoDelete"},
        {StorageLog(kLevel + kDirectory + "<autoDelete>yes</autoDelete>"), "Invalid autoDelete[yes]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_FALSE(Check(c.content));
        EXPECT_THAT(log.Take(), testing::HasSubstr(c.line));
    }
    // The tag added at the start has outlived all the failed reads.
    EXPECT_TRUE(Core().IsLogTagOn(kLogTagMqtt));
}

TEST_F(LogSwitchFile, TagsAddUpUntilTheListGoes)
{
    using testing::ElementsAre;
    // The 9 ahead of the first logTag is skipped, the 5 after it counts despite its element's
    // name, and 1002 turns on 1003 to 1005.
    EXPECT_THAT(TagsAfter("<logTagList><x>9</x><logTag>1002</logTag><y>5</y></logTagList>"),
                ElementsAre(5, 1003, 1004, 1005));
    EXPECT_THAT(TagsAfter("<logTagList><logTag>1</logTag></logTagList>"), ElementsAre(1, 5, 1003, 1004, 1005));
    // A list without a logTag adds nothing and keeps the five tags; the next line shows that
    // having no list at all clears them.
    EXPECT_THAT(TagsAfter("<logTagList><x>9</x></logTagList>"), testing::SizeIs(5));
    EXPECT_THAT(TagsAfter(""), ElementsAre());
}

TEST(XmlReader, TheCursorOnlySearchesForwardAndLeavingTheRootStartsOver)
{
    CXmlBase xml;
    ASSERT_NE(xml.Parse("<a><b>1</b><c/></a>"), nullptr);
    ASSERT_TRUE(xml.FindElem("a") && xml.IntoElem());
    EXPECT_STREQ(xml.GetData(), "1");
    EXPECT_TRUE(xml.FindElem("c"));
    // The cursor is on c: b lies behind it, and c has neither a sibling after it nor children. The
    // failed moves leave it there, so the data is empty, not null.
    EXPECT_FALSE(xml.FindElem("b") || xml.NextSibling() || xml.IntoElem());
    EXPECT_STREQ(xml.GetData(), "");

    EXPECT_TRUE(xml.OutOfElem());
    EXPECT_FALSE(xml.OutOfElem());
    // Outside the root there is no current element, hence null. The search for a then begins again
    // from the top.
    EXPECT_EQ(xml.GetData(), nullptr);
    EXPECT_TRUE(xml.FindElem("a"));
}

std::string LibPath(int tag)
{
    char path[kLibPathSize];
    return COM_PUB_GetDllLoadPath(tag, path) ? path : "refused";
}

TEST(LibPathTable, FillsEmptySlotsAndHandsTheHostsPathToEveryRunOfTheCore)
{
    // The zlib slot gets the SQLite library on purpose: sqlite3_open can be found through it only
    // if the host's path was used. The second run shows that neither InitLibPathTable nor
    // CoreBase_Fini drops that path.
    ASSERT_TRUE(COM_PUB_SetDllLoadPath(kLibTagZlib, SqliteLibrary().c_str()));
    for (int run = 0; run < 2; ++run) {
        InitLibPathTable();
        ASSERT_TRUE(CoreBase_Init());
        EXPECT_NE(ZRT_GetDsoSym(CoreBase_LoadDSo(BASE_DLL_ZLIB), "sqlite3_open"), nullptr);
        CoreBase_Fini();
    }
    EXPECT_EQ(LibPath(kLibTagSqlite), ZRT_DEFAULT_SQLITE_LIBRARY);
    EXPECT_EQ(LibPath(kLibTagIconv), "./QEYolSDKCom/libiconv2.dll");

    EXPECT_TRUE(COM_PUB_SetDllLoadPath(kLibTagSsl, std::string(300, 'p').c_str()));
    EXPECT_EQ(LibPath(kLibTagSsl), std::string(260, 'p'));
    // The count is one past the last valid tag.
    EXPECT_FALSE(COM_PUB_SetDllLoadPath(kLibTagCount, "path"));
    EXPECT_EQ(CoreBase_GetLastError(), kErrParameter);
    EXPECT_EQ(LibPath(-1), "refused");

    ClearLibPathTable();
    EXPECT_EQ(LibPath(kLibTagZlib), "");
}

TEST(SdkPath, IsTheModulesDirectoryWhenItFits)
{
    // A function linked into the test program, so the directory expected is the one that holds the
    // test executable.
    const void* pInside = reinterpret_cast<const void*>(&InitLibPathTable);
    char path[kLibPathSize];
    ASSERT_TRUE(COM_PUB_GetSDKPath(pInside, path, sizeof(path)));
    EXPECT_THAT(path, testing::EndsWith("/"));
    EXPECT_TRUE(std::filesystem::exists(std::string(path) + (OnWindows() ? "test-core.exe" : "test-core"))) << path;

    const DWORD length = static_cast<DWORD>(std::string(path).size());
    // A size equal to the text length leaves no room for the terminator and is refused; one byte
    // more is enough.
    EXPECT_FALSE(COM_PUB_GetSDKPath(pInside, path, length));
    EXPECT_TRUE(COM_PUB_GetSDKPath(pInside, path, length + 1));
}

}  // namespace
