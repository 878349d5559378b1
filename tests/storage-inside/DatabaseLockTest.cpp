#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "runtime/Clock.h"
#include "src/Module/DBAction/DeviceDataBase.h"
#include "tests/storage/Device.h"
#include "tests/support/Sqlite.h"
#include "tests/support/Wait.h"

using namespace Testing;
using ::testing::_;
using ::testing::Contains;
using ::testing::Pair;

namespace {

// Another connection to the service's database, as a host's own tool would open it.
class OtherConnection {
public:
    OtherConnection() { EXPECT_EQ(m_sqlite.open(kDatabaseFile, &m_db), 0); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;
    ~OtherConnection() { m_sqlite.close(m_db); }

    bool Exec(const char* pStatement) { return m_sqlite.exec(m_db, pStatement, nullptr, nullptr, nullptr) == 0; }

private:
    const SqliteEntries m_sqlite;
    SqliteEntries::sqlite3* m_db = nullptr;
};

class DatabaseLock : public StorageFixture {
protected:
    DatabaseLock() : StorageFixture(Callback::kSimple)
    {
        EXPECT_TRUE(host.NonSafe().Start());
        host.onCall = [this](const StorageCall&, auto*, auto*) {
            saved.Push(true);
            return true;
        };
    }

    // Returns once the host has saved the upload, and a little later, so that its row has met the other connection's
    // lock.
    std::future<Reply> UploadBeside(const std::string& data)
    {
        auto reply = std::async(std::launch::async, [this, data] { return device.Send(Pxb("a.jpg", data)); });
        EXPECT_TRUE(saved.Pop());
        std::this_thread::sleep_for(Duration(20));
        return reply;
    }

    Mailbox<bool> saved;
    OtherConnection other;
};

TEST_F(DatabaseLock, AnUploadWaitsForItAndIsRefusedOnlyWhenItIsHeldLongerThanTheWait)
{
    const std::string first = device.Send(Pxb("a.jpg", "first")).body;
    ASSERT_NE(first, "fail");
    ASSERT_TRUE(saved.Pop());

    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
    EXPECT_EQ(device.Send(Get(first)), (Reply{200, "first"})) << "a lookup goes on beside the other writer";
    std::future<Reply> waited = UploadBeside("waited");
    ASSERT_TRUE(other.Exec("COMMIT"));
    const std::string uri = waited.get().body;
    EXPECT_EQ(device.Send(Get(uri)), (Reply{200, "waited"}));

    // Should the row come after the clock has moved on, it is refused only after a real wait.
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
    std::future<Reply> refused = UploadBeside("refused");
    ZRT_AdvanceTimeTick(NETQuarn::CDeviceDataBase::kLockWaitMs);
    EXPECT_EQ(refused.get(), (Reply{200, "fail"}));
    EXPECT_THAT(host.Objects(), Contains(Pair(_, "refused"))) << "the host keeps what it saved, without a row";
    ASSERT_TRUE(other.Exec("COMMIT"));
    EXPECT_EQ(device.Send(Get(device.Send(Pxb("a.jpg", "after")).body)), (Reply{200, "after"}));
}

}  // namespace
