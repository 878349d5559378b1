// Linux only: the sqlite3 shell changes the URI table under a running service.
#include <gmock/gmock.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/storage/Device.h"
#include "tests/support/Wait.h"
#include "tests/support/posix/Process.h"

using namespace Testing;

namespace {

// Each test starts with a listener already running, and its uploads go through the simple
// callback, which stores files.
class UriTable : public StorageFixture {
protected:
    UriTable() : StorageFixture(Callback::kSimple) { EXPECT_TRUE(host.NonSafe().Start()); }

    static std::string Sql(const std::string& statement)
    {
        const Finished finished = RunProgram({"sqlite3", kDatabaseFile, statement});
        EXPECT_EQ(finished.status, 0) << finished.errors;
        return finished.output;
    }
};

// The host holds each round of uploads until all of them have come, so that their rows reach the table at once.
TEST_F(UriTable, ARowThatIsRefusedAmongOthersFailsAlone)
{
    constexpr int kDevices = 16, kRounds = 4;
    // This row stays in the table and is the 1 in the final count. It is sent before the hook is
    // set, since a lone upload would wait there for 15 others.
    ASSERT_NE(device.Send(Pxb("first.jpg", "data")).body, "fail");
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON picture_path_uri WHEN NEW.URI LIKE '%refused%' "
        "BEGIN SELECT RAISE(FAIL, 'refused'); END");
    std::mutex mutex;
    std::condition_variable allCame;
    int arrived = 0;
    host.onCall = [&](const StorageCall&, auto*, auto*) {
        std::unique_lock lock(mutex);
        // Arrivals 0 to 15 give round 0, which is let go once 16 have come; arrivals 16 to 31 give
        // round 1, let go at 32.
        const int round = arrived++ / kDevices;
        allCame.notify_all();
        // Waiting releases the mutex so that the others can get in. Running out of patience
        // returns false, which refuses the upload.
        return allCame.wait_for(lock, kPatience, [&] { return arrived >= (round + 1) * kDevices; });
    };

    std::vector<std::thread> devices;
    for (int i = 0; i < kDevices; ++i) {
        devices.emplace_back([&, i] {
            Device racer(host.Port());
            const bool bRefused = i % 3 == 0;
            for (int n = 0; n < kRounds; ++n) {
                // The seed differs for each upload, from 0 to 15 * 4 + 3 = 63, so a picture that
                // came back under another's URI would be noticed.
                const std::string picture = Picture(100, i * kRounds + n);
                const Reply stored = racer.Send(Pxb(bRefused ? "refused.jpg" : "kept.jpg", picture));
                if (bRefused) {
                    EXPECT_EQ(stored, (Reply{200, "fail"}));
                } else {
                    EXPECT_EQ(racer.Send(Get(stored.body)), (Reply{200, picture}));
                }
            }
        });
    }
    for (std::thread& racer : devices) {
        racer.join();
    }
    // Devices 0, 3, 6, 9, 12 and 15 are refused: (16 + 2) / 3 = 6, which leaves 10. With 4 rounds
    // the query prints 41|40.
    const int kept = kDevices - (kDevices + 2) / 3;
    EXPECT_EQ(Sql("SELECT count(*), sum(URI LIKE '%kept%') FROM picture_path_uri"),
              std::to_string(1 + kept * kRounds) + "|" + std::to_string(kept * kRounds) + "\n");
}

TEST_F(UriTable, IsMadeAgainWhenDroppedUnderTheService)
{
    ASSERT_NE(device.Send(Pxb("first.jpg", "data")).body, "fail");
    Sql("DROP TABLE picture_path_uri");
    const std::string uri = device.Send(Pxb("again.jpg", "again")).body;
    EXPECT_EQ(device.Send(Get(uri)), (Reply{200, "again"}));
    // The row of first.jpg went with the dropped table, so only the new upload is counted.
    EXPECT_EQ(Sql("SELECT count(*) FROM picture_path_uri"), "1\n");
}

}  // namespace
