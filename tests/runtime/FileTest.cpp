/*
 * Exercises the runtime's file, directory and module calls against the real system and checks the
 * results with std::filesystem and the support helpers. The file tests open, write, seek, rename
 * and delete, then look at the disk to see what happened. Several tests use relative names, so
 * they share the current directory and expect names such as "top" to be absent when they start.
 * Steps inside a test build on one another: a refused rename or lookup has to leave things as they
 * were for the next line to hold.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <map>

#include "runtime/Runtime.h"
#include "tests/support/Environment.h"
#include "tests/support/Files.h"

using namespace Testing;

namespace {

TEST(Files, OpenAsTheirFlagsSay)
{
    // One byte written to a file holding "old" shows where writing began and whether the content
    // survived: "Xld" is an overwrite at offset 0, "oldX" an append and "X" a truncation.
    const struct {
        uint32_t flags;
        const char* fromNothing;  // the content after writing "X"; null when the open fails
        const char* fromOld;
    } cases[] = {
        {0, nullptr, "Xld"},
        {ZRT_FILE_APPEND, nullptr, "oldX"},
        {ZRT_FILE_TRUNCATE, nullptr, "X"},
        {ZRT_FILE_EXCLUSIVE, nullptr, nullptr},
        {ZRT_FILE_CREATE, "X", "Xld"},
        {ZRT_FILE_CREATE | ZRT_FILE_TRUNCATE, "X", "X"},
        {ZRT_FILE_CREATE | ZRT_FILE_EXCLUSIVE, "X", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const TempDir dir;
        // A fresh directory for every case keeps "new" absent and "old" at three bytes, whatever
        // the case before it created.
        WriteFile(dir / "old", "old");
        for (const auto& [name, expected] : {std::pair("new", c.fromNothing), std::pair("old", c.fromOld)}) {
            COwnedFile file(ZRT_OpenFile((dir / name).c_str(), ZRT_FILE_WRITE | c.flags));
            // Fatal on purpose: if the open succeeded where it should fail, the null expectation
            // would otherwise reach the string comparison below.
            ASSERT_EQ(bool(file), expected != nullptr) << name;
            if (file) {
                EXPECT_EQ(ZRT_WriteFile(file.Get(), "X", 1, nullptr), 0);
                // The file is still open here, so the written byte must be visible to a second
                // reader without waiting for the close.
                EXPECT_EQ(ReadFile(dir / name), expected);
            }
        }
    }
    EXPECT_EQ(ZRT_OpenFile(".", ZRT_FILE_READ), ZRT_INVALID_FILE);
}

TEST(Files, ReadSeekAndDescribeThemselves)
{
    WriteFile("data", "0123456789");
    const COwnedFile file(ZRT_OpenFile("data", ZRT_FILE_READ, ZRT_MODE_READ_ONLY));
    uint64_t position = 0;
    // The offset needs more than 32 bits and lies far past the ten bytes of the file; the seek
    // still succeeds and reports it uncut.
    EXPECT_EQ(ZRT_FileSeek(file.Get(), 0x1FFFFFFFF, ZRT_SEEK_SET, &position), 0);
    EXPECT_EQ(position, 0x1FFFFFFFFu);
    // Ten bytes minus eleven would be position -1, so the seek is refused. Ten minus three is 7,
    // from where the digits "789" remain.
    EXPECT_EQ(ZRT_FileSeek(file.Get(), -11, ZRT_SEEK_END, nullptr), -1);
    EXPECT_EQ(ZRT_FileSeek(file.Get(), -3, ZRT_SEEK_END, nullptr), 0);

    char bytes[8];
    uint32_t done = 0;
    // A read that meets the end of the file succeeds with a short count, here 3 of the 8 bytes
    // asked for.
    EXPECT_EQ(ZRT_ReadFile(file.Get(), bytes, sizeof bytes, &done), 0);
    EXPECT_EQ(std::string(bytes, done), "789");
    // The handle was opened for reading, so the write fails, and it must also clear the count that
    // still holds 3 from the read.
    EXPECT_EQ(ZRT_WriteFile(file.Get(), bytes, 1, &done), -1);
    EXPECT_EQ(done, 0u);

    ZRT_FINFO_T info;
    ASSERT_EQ(ZRT_FileStat(file.Get(), &info), 0);
    EXPECT_EQ(info.dwType, ZRT_TYPE_DISK);
    EXPECT_EQ(info.u64Size, 10u);
    // The mode given to the open applies to a file being created; this one already existed and
    // stays writable.
    EXPECT_EQ(info.dwProtection, ZRT_MODE_READ_WRITE);
    EXPECT_NEAR(info.i64WriteTime, ZRT_TimeNow(), 60e6);
}

TEST(Files, TakeTheModeOfTheirCreation)
{
    constexpr uint32_t kCreate = ZRT_FILE_CREATE | ZRT_FILE_WRITE;
    const COwnedFile locked(ZRT_OpenFile("locked", kCreate, ZRT_MODE_READ_ONLY));
    ZRT_FINFO_T info;
    ASSERT_EQ(ZRT_FileStat(locked.Get(), &info), 0);
    EXPECT_EQ(info.dwProtection, ZRT_MODE_READ_ONLY);
    // Without this the file would stay read-only, and a later run could not open it for writing.
    std::filesystem::permissions("locked", std::filesystem::perms::owner_all);

    EXPECT_EQ(ZRT_CloseFile(ZRT_OpenFile("scratch", kCreate, ZRT_MODE_DELETE_ON_CLOSE)), 0);
    EXPECT_FALSE(std::filesystem::exists("scratch"));
}

TEST(Files, AreReplacedByARenameOnlyOnRequest)
{
    WriteFile("a", "first");
    WriteFile("b", "second");
    // Both files must survive the refusal, as the next rename moves "b" with its content to "c".
    EXPECT_EQ(ZRT_RenameFile("a", "b", false), -1);
    EXPECT_EQ(ZRT_RenameFile("b", "c", false), 0);
    EXPECT_EQ(ReadFile("c"), "second");
    EXPECT_EQ(ZRT_RenameFile("a", "c", true), 0);
    EXPECT_EQ(ReadFile("c"), "first");
    EXPECT_EQ(ZRT_DeleteFile("c"), 0);
    // The replacing rename moved "a" away, so nothing is left to delete under that name.
    EXPECT_EQ(ZRT_DeleteFile("a"), -1);
}

TEST(Directories, AreMadeOneAtATimeAndListedWithTheirDots)
{
    // The parent does not exist and is not made along the way, which the failing open after it
    // confirms.
    EXPECT_EQ(ZRT_MakeDir("top/sub"), -1);
    EXPECT_EQ(ZRT_OpenDir("top"), nullptr);
    ASSERT_EQ(ZRT_MakeDir("top"), 0);
    EXPECT_EQ(ZRT_MakeDir("top"), -1);
    ASSERT_EQ(ZRT_MakeDir("top/sub/"), 0);
    WriteFile("top/file", "12345");

    using Listing = std::map<std::string, std::pair<uint32_t, uint64_t>>;
    // Directories are listed with size 0, whatever size the file system itself gives them.
    const std::pair<uint32_t, uint64_t> directory(ZRT_TYPE_DIRECTORY, 0);
    for (const char* path : {"top", "top/"}) {
        const ZRT_HANDLE dir = ZRT_OpenDir(path);
        Listing listing;
        // Collecting into a map makes the comparison independent of the order in which the system
        // lists the entries.
        for (ZRT_DIRENT_T entry; ZRT_ReadDir(dir, &entry) == 0;) {
            listing[entry.szName] = {entry.dwType, entry.u64Size};
        }
        EXPECT_EQ(ZRT_CloseDir(dir), 0);
        EXPECT_EQ(listing,
                  (Listing{{".", directory}, {"..", directory}, {"sub", directory}, {"file", {ZRT_TYPE_REGULAR, 5}}}));
    }
}

TEST(Directories, NormaliseToOneClosingSlash)
{
    // Backslashes turn into slashes, and a closing one is added where it is missing. The work is
    // done in place, so the buffer needs room for one more character: the empty string grows to
    // "/".
    for (const auto& [given, expected] :
         {std::pair("c:\\logs\\app", "c:/logs/app/"), {"c:/logs\\", "c:/logs/"}, {"", "/"}}) {
        char path[32];
        ZRT_NormalizeDirPath(ZRT_Strcpy(path, given));
        EXPECT_STREQ(path, expected);
    }
}

TEST(Modules, LoadByPathAndAreFoundAgainByAddress)
{
    EXPECT_EQ(ZRT_LoadDSo("./no-such-library"), nullptr);
    EXPECT_EQ(ZRT_LoadDSo(""), nullptr);
    EXPECT_EQ(ZRT_LoadDSo(std::string(ZRT_MAX_PATH, 'x').c_str()), nullptr);
    // Looking a module up does not load it. The same call returns the handle further down, once
    // the library has been loaded by path.
    EXPECT_EQ(ZRT_GetLoadedModule(ZRT_DEFAULT_ZLIB_LIBRARY), nullptr);

    const ZRT_HANDLE zlib = ZRT_LoadDSo(ZlibLibrary().c_str());
    const char* (*version)() = nullptr;
    ASSERT_TRUE(ZRT_ResolveDsoSym(zlib, "zlibVersion", version));
    EXPECT_THAT(version(), testing::StartsWith("1."));
    EXPECT_EQ(ZRT_GetDsoSym(zlib, "noSuchFunction"), nullptr);
    EXPECT_EQ(ZRT_GetLoadedModule(ZRT_DEFAULT_ZLIB_LIBRARY), zlib);
    EXPECT_EQ(ZRT_GetModuleOfAddress(reinterpret_cast<void*>(version)), zlib);
}

TEST(Modules, TellTheirAbsolutePath)
{
    // The address of an object with static storage in this program identifies the program's own
    // module, which a null name also stands for.
    static const int inThisProgram = 1;
    const ZRT_HANDLE program = ZRT_GetModuleOfAddress(&inThisProgram);
    EXPECT_EQ(program, ZRT_GetLoadedModule(nullptr));
    char path[1024];
    ASSERT_EQ(ZRT_GetModulePath(program, path, sizeof path), 0);
    EXPECT_TRUE(std::filesystem::path(path).is_absolute());
    EXPECT_THAT(path, testing::HasSubstr(ZRT_PATH_SEPARATOR + std::string("test-runtime")));
    // A size equal to the path's length leaves no room for the terminating null, so the call fails
    // instead of cutting the path.
    EXPECT_EQ(ZRT_GetModulePath(program, path, std::string(path).size()), -1);
}

}  // namespace
