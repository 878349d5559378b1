/*
 * Drives the log through the core's functions, through a separate CLogService and through a bare
 * CLogRing, and checks files, return codes and thread counts. An accepted line is written by a
 * thread of the service, so a test stops the log or waits before it reads the file. The Log tests
 * run inside the fixture's core, while the LogLifetime tests start and end cores themselves.
 */
#include "src/Module/Log/LogService.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "src/Module/Log/LogRing.h"
#include "tests/core/CoreFixture.h"
#include "tests/core/LogFixture.h"

namespace {

using namespace Ostrel;
using namespace Testing;
using testing::ElementsAre;
using testing::IsEmpty;

// A log without the time stamps of its lines.
std::string Unstamped(std::string log)
{
    // In this pattern a 9 stands for one digit and the other characters for themselves, 25 in all.
    const std::string_view stamp = "[9999-99-99 99:99:99.999]";
    const auto fits = [](char c, char shape) { return shape == '9' ? c >= '0' && c <= '9' : c == shape; };
    for (auto at = log.begin(); (at = std::search(at, log.end(), stamp.begin(), stamp.end(), fits)) != log.end();) {
        // erase moves the rest of the text down and returns the place where it now begins, so the
        // search goes on from there without skipping a character.
        at = log.erase(at, at + stamp.size());
    }
    return log;
}

// Tests read the log file straight after this call, so they rely on the accepted lines being in
// the file by the time it returns.
void StopLogging()
{
    EXPECT_TRUE(CoreBase_SetLogToFile(kLogLevelOff, nullptr, TRUE));
}

using Log = CoreFixture;

TEST_F(Log, WritesTheHeaderAndTheLinesThatLevelAndTagsLetThrough)
{
    // Static because the sink is a plain function pointer: its lambda can't capture, and so can
    // only reach objects with static storage.
    static Mailbox<std::string> debugger;
    ZRT_SetDebugSink([](const char* pText) { debugger.Push(pText); });
    CoreBase_SetLogHeader("version:1");
    // This header is too long and must leave "version:1" in force, as the expected text below
    // shows.
    CoreBase_SetLogHeader(std::string(1000, 'h').c_str());
    EXPECT_TRUE(CoreBase_SetLogFilePrefix("twenty-two-characters_"));
    // The call reports success, but 23 characters are one too many: the file keeps the prefix of
    // 22.
    EXPECT_TRUE(CoreBase_SetLogFilePrefix("twenty-three-characters"));
    ASSERT_TRUE(CoreBase_SetLogToFile(kLogLevelDebug, ".\\logs", TRUE));

    // The format signs arrive as an argument, so they must reach the file as they are and not be
    // expanded a second time.
    LogError("data %s", "100%s%n");
    // The levels rise from error (1) through debug (2) to info (3), so a log at debug level drops
    // this line.
    LogInfo("above the level");
    // Level 0 is written with the mark [DISABLE], while 0xFFFFFFFF lies above the set level and is
    // dropped.
    CoreBase_WriteLog(0, "level 0");
    CoreBase_WriteLog(0xFFFFFFFF, "no level");
    LogTagged(kLogTagMqtt, "tag off");
    CoreBase_AddLogTag(kLogTagMqtt);
    CoreBase_WriteModuleLog(kLogTagMqtt, "tag on");
    StopLogging();

    const std::string header = "The COM:QECoreBase ver is 1.0.0.2, 2019_07_24. Async:1.\r\nversion:1\r\n";
    EXPECT_EQ(Unstamped(ReadFile("logs/twenty-two-characters_SdkLog_1_W.log")),
              header + "[ERR] data 100%s%n\r\n[DISABLE] level 0\r\n[DBG] tag on\r\n");
    // The sink gets both header lines in one piece, before the first log line.
    EXPECT_EQ(debugger.Pop(), header);
    EXPECT_EQ(Unstamped(debugger.Pop().value_or("")), "[ERR] data 100%s%n\r\n");
}

TEST_F(Log, EachEntryCutsOrDropsALongTextAndKeepsTheErrors)
{
    CapturedLog log;
    const auto text = [](size_t length) { return std::string(length, 'x'); };
    const auto line = [&](size_t length) { return "[ERR] " + text(length) + "\r\n"; };

    // Logging must not disturb the caller's error codes, so both are set to known values before
    // the call and compared after it.
    CoreBase_SetLastError(kErrBind);
    ZRT_SetSystemLastError(ZRT_ECONNRESET);
    CoreBase_WriteLog(1, "%s", text(5000).c_str());
    EXPECT_EQ(ZRT_GetSystemLastError(), ZRT_ECONNRESET);
    EXPECT_EQ(LastError(), kErrBind);
    EXPECT_EQ(Unstamped(log.Take()), line(1023));

    // This entry drops a text of 1024 characters instead of cutting it, so only the line of 1023
    // from the next call turns up in the log.
    CoreBase_WriteLogEx(1, __FILE__, __LINE__, "%s", text(1024).c_str());
    CoreBase_WriteLogEx(1, __FILE__, __LINE__, "%s", text(1023).c_str());
    EXPECT_EQ(Unstamped(log.Take()), line(1023));

    EXPECT_EQ(LogModule_WriteLog(1, __FILE__, __LINE__, "%s", text(2046).c_str()), kLogTextTooLong);
    EXPECT_EQ(LogModule_WriteLog(1, __FILE__, __LINE__, "%s", text(2045).c_str()), kLogOk);
    // The text of 2045 is accepted but cut so that the whole line has 2047 characters: 25 of
    // stamp, 6 of "[ERR] ", 2014 of text and 2 of line end.
    EXPECT_EQ(Unstamped(log.Take()), line(2047 - 31 - 2));
}

TEST_F(Log, RefusesBadSettingsAndKeepsTheOldOnes)
{
    CLogService service;
    EXPECT_EQ(service.WriteLog(1, "nowhere"), kLogNoOutput);
    ASSERT_TRUE(service.SetLogToFile(kLogLevelError, "kept", TRUE, 2));

    for (const std::string& directory : {std::string(255, 'd'), std::string(300, 'd')}) {
        EXPECT_FALSE(service.SetLogToFile(kLogLevelInfo, directory.c_str(), TRUE, 2));
        EXPECT_EQ(LastError(), kErrParameter);
    }
    EXPECT_FALSE(service.SetLogToFile(4, "other", TRUE, 2));
    // With 1 as the last argument the call succeeds but changes nothing: below, level 2 is still
    // filtered and the folder "other" doesn't exist.
    EXPECT_TRUE(service.SetLogToFile(kLogLevelInfo, "other", TRUE, 1));

    EXPECT_EQ(service.WriteLog(2, "filtered"), kLogLevelFiltered);
    EXPECT_EQ(service.WriteLog(1, "written"), kLogOk);
    // Ends the writer first, so that the file is complete when it is read.
    service.StopWriteThread();
    EXPECT_EQ(Unstamped(ReadFile("kept/SdkLog_1_W.log")), "[ERR] written\r\n");
    EXPECT_FALSE(std::filesystem::exists("other"));
}

TEST_F(Log, SwitchingOffEndsTheWriterAndTheNextAcceptedLineStartsItAgain)
{
    const size_t threads = ThreadCount();
    // A refused line must not start the writer thread, hence the unchanged thread count.
    EXPECT_EQ(LogModule_WriteLog(1, __FILE__, __LINE__, "nowhere"), kLogNoOutput);
    EXPECT_EQ(ThreadCount(), threads);

    // The second round shows that the writer starts again after it has ended, and that the file
    // still holds the line of the first round.
    for (const char* pText : {"first", "second"}) {
        ASSERT_TRUE(CoreBase_SetLogToFile(kLogLevelInfo, "logs", TRUE));
        EXPECT_EQ(LogModule_WriteLog(3, __FILE__, __LINE__, "%s", pText), kLogOk);
        EXPECT_EQ(ThreadCount(), threads + 1);
        StopLogging();
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threads; }));
    }
    const std::string written = ReadFile("logs/SdkLog_1_W.log");
    EXPECT_THAT(written, testing::HasSubstr("[INF] first\r\n"));
    EXPECT_THAT(written, testing::HasSubstr("[INF] second\r\n"));
}

TEST_F(Log, AnOverrideLocksTheSettingsAndThenBringsThemBack)
{
    ASSERT_TRUE(CoreBase_SetLogToFile(kLogLevelError, "host", TRUE));
    // Switched on twice, because the second call must not save the override's own settings as the
    // ones to bring back.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(CoreBase_SetLogSwitch(TRUE, kLogLevelInfo, "operator", TRUE));
    }
    EXPECT_FALSE(CoreBase_SetLogToFile(kLogLevelDebug, "refused", TRUE));
    EXPECT_EQ(LastError(), kErrLogSettingsLocked);
    LogInfo("during");
    ASSERT_TRUE(WaitUntil([] { return Contains(ReadFile("operator/SdkLog_1_W.log"), "during"); }));

    CoreBase_SetLogSwitch(FALSE, 0, nullptr, FALSE);
    // The level is back at error, so this line is dropped although the override let the same kind
    // through.
    LogInfo("filtered again");
    LogError("after");
    StopLogging();
    EXPECT_EQ(Unstamped(ReadFile("host/SdkLog_1_W.log")), "[ERR] after\r\n");
    // Once the log has moved on to the host's folder, the operator's file no longer has _W in its
    // name.
    EXPECT_THAT(FilesIn("operator"), ElementsAre("SdkLog_1.log"));
}

TEST_F(Log, AHostThatNeverLoggedIsSilentAgainAfterAnOverride)
{
    CoreBase_SetLogSwitch(TRUE, kLogLevelInfo, "operator", TRUE);
    LogInfo("during");
    CoreBase_SetLogSwitch(FALSE, 0, nullptr, FALSE);

    // There were no settings to bring back, so the log has no output again. The lock has gone too,
    // as the last call of the test shows.
    EXPECT_EQ(LogModule_WriteLog(1, __FILE__, __LINE__, "after"), kLogNoOutput);
    EXPECT_EQ(Unstamped(ReadFile("operator/SdkLog_1_W.log")), "[INF] during\r\n");
    EXPECT_TRUE(CoreBase_SetLogToFile(kLogLevelError, "host", TRUE));
}

TEST_F(Log, KeepsEveryThreadsLinesWholeAndInOrder)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    ASSERT_TRUE(CoreBase_SetLogToFile(kLogLevelError, "logs", TRUE));
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) {
        threads.emplace_back([id] {
            for (int i = 0; i < kLines; ++i) {
                LogError("%d %d", id, i);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    StopLogging();

    std::vector<int> next(kThreads);
    std::istringstream lines(ReadFile("logs/SdkLog_1_W.log"));
    std::string date, time;
    // A line such as "[2000-01-01 10:00:00.000][ERR] 2 17" splits at its blanks into date, time
    // with level, thread id 2 and number 17. A torn line ends the loop early, and the final counts
    // then fall short.
    for (int id = 0, i = 0; lines >> date >> time >> id >> i;) {
        // Lines of different threads may mix, but within one thread the numbers must run 0, 1, 2
        // and so on without a gap.
        ASSERT_EQ(i, next.at(id)++);
    }
    EXPECT_THAT(next, testing::Each(kLines));
}

TEST(LogLifetime, ThreadsMayLogAndChangeSettingsWhileTheCoreComesAndGoes)
{
    EXPECT_FALSE(CoreBase_SetLogToFile(kLogLevelInfo, "logs", TRUE));
    EXPECT_EQ(CoreBase_GetLastError(), kErrNotInitialised);

    std::atomic<bool> done{false};
    std::atomic<int> queued{0};
    std::thread writer([&] {
        while (!done) {
            // Adds 1 for an accepted line and 0 for a refused one; refusals are expected while no
            // core is up or the log is off.
            queued += LogModule_WriteLog(1, __FILE__, __LINE__, "line") == kLogOk;
            std::this_thread::yield();
        }
    });
    std::thread settings([&] {
        for (DWORD i = 0; !done; ++i) {
            // The different remainders run through levels 0 to 3 and mix them with the override
            // being on and off.
            CoreBase_SetLogToFile(i % 4, "logs", i % 2);
            CoreBase_SetLogSwitch(i % 3 == 0, 2, "logs", FALSE);
            std::this_thread::sleep_for(Duration(1));
        }
    });
    for (int run = 0; run < 10; ++run) {
        const RunningCore core;
        // Read after the core is up, so the wait ends only when a further line has been accepted,
        // and the core is then released with both threads still busy.
        const int before = queued;
        EXPECT_TRUE(WaitUntil([&] { return queued > before; }));
    }
    done = true;
    writer.join();
    settings.join();
}

// A line is refused before the service is held, so each core's service must start from the defaults.
TEST(LogLifetime, EachCoresServiceRefusesLinesByItsOwnSettings)
{
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(LogModule_WriteLog(1, __FILE__, __LINE__, "no core"), kLogNoService);
        const RunningCore core;
        // In the second run this shows that the folder and level set in the first core have not
        // carried over.
        EXPECT_EQ(LogModule_WriteLog(1, __FILE__, __LINE__, "nowhere"), kLogNoOutput);
        ASSERT_TRUE(CoreBase_SetLogToFile(kLogLevelError, "logs", TRUE));
        EXPECT_EQ(LogModule_WriteLog(2, __FILE__, __LINE__, "filtered"), kLogLevelFiltered);
        EXPECT_EQ(LogModule_WriteLog(1, __FILE__, __LINE__, "written"), kLogOk);
    }
}

TEST(LogRing, DropsWhatDoesNotFitAndKeepsLinesWholeAcrossItsEnd)
{
    // The length varies with number % 7, so the end of the ring falls at different places within a
    // line from round to round.
    const auto line = [](size_t number) { return std::to_string(number) + std::string(1000 + number % 7, '.'); };
    CLogRing ring;
    EXPECT_EQ(ring.Push("early"), kLogWriterStopped);
    ASSERT_TRUE(ring.Open());

    char buffer[CLogService::kLineSize];
    size_t pushed = 0;
    size_t popped = 0;
    for (int round = 0; round < 8; ++round) {
        while (ring.Push(line(pushed)) == kLogOk) {
            ++pushed;
        }
        // The refused line has left nothing behind: its number isn't counted, and the next round
        // pushes the same text again.
        EXPECT_EQ(ring.Push(line(pushed)), kLogRingFull);
        // 1008 is about the length of one line, so the ring must hold close to its capacity in
        // lines, give or take 8.
        EXPECT_NEAR(pushed - popped, CLogRing::kCapacity / 1008, 8);
        for (int i = 0; i < 1500; ++i) {
            ASSERT_EQ(ring.Pop(buffer), line(popped++));
        }
    }
    // Closing stops new lines but keeps those already in the ring, which can still be popped until
    // an empty result tells that none are left.
    ring.Close();
    while (popped < pushed) {
        ASSERT_EQ(ring.Pop(buffer), line(popped++));
    }
    EXPECT_THAT(ring.Pop(buffer), IsEmpty());
}

}  // namespace
