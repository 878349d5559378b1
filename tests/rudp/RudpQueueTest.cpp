#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/Base/Transmit/KRUDP/InitFilter.h"
#include "src/Base/Transmit/KRUDP/RecvQueue.h"
#include "src/Base/Transmit/KRUDP/RttEstimator.h"
#include "src/Base/Transmit/KRUDP/SndQueue.h"
#include "src/Base/Transmit/KRUDP/SortBuffer.h"
#include "tests/support/Bytes.h"

namespace Ostrel {
namespace {

using Testing::RandomBytes;

TEST(SndQueue, TakesAMessageWholeOrNotAtAllAndReleasesOnlyWhatWasSent)
{
    CSndQueue queue;
    ASSERT_EQ(queue.InitQueue(0), 0);
    const std::vector<BYTE> bytes(251651);
    const auto insert = [&](int length) { return queue.InsertDataToSendList(bytes.data(), length, {1, 2, 2, 3}); };

    EXPECT_EQ(insert(0), KRUDP_INVALID_PARAM);
    EXPECT_EQ(insert(-1), KRUDP_INVALID_PARAM);
    EXPECT_EQ(insert(251651), KRUDP_NOENOUGH_BUF);
    EXPECT_EQ(queue.getSendBlock(), nullptr);
    EXPECT_EQ(insert(251650), 0);
    EXPECT_EQ(insert(1), KRUDP_NOENOUGH_BUF);

    queue.NextCur();
    queue.NextCur();
    EXPECT_NE(queue.getBlockBySeq(1), nullptr);
    EXPECT_EQ(queue.getBlockBySeq(2), nullptr);
    queue.UpdateWindow(100);
    EXPECT_EQ(queue.GetFreeCount(), 2);
    EXPECT_EQ(queue.GetResendBlock(), nullptr);
    EXPECT_EQ(queue.getSendBlock()->dwSequence, 2u);
}

TEST(SndQueue, CutsMessagesIntoUnitsOfAtMost1438Bytes)
{
    const struct {
        int length;
        std::vector<BYTE> positions;
    } cases[] = {
        {1, {kRudpWholeMessage}},
        {1438, {kRudpWholeMessage}},
        {1439, {kRudpFirstUnit, kRudpLastUnit}},
        {2877, {kRudpFirstUnit, kRudpMiddleUnit, kRudpLastUnit}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        CSndQueue queue;
        ASSERT_EQ(queue.InitQueue(0), 0);
        const std::string message = RandomBytes(c.length);
        ASSERT_EQ(queue.InsertDataToSendList(reinterpret_cast<const BYTE*>(message.data()), c.length, {1, 2, 2, 3}), 0);
        std::string payloads;
        for (const BYTE position : c.positions) {
            const SEND_BLOCK* block = queue.getSendBlock();
            ASSERT_NE(block, nullptr);
            const std::string_view datagram = block->packet.View();
            EXPECT_EQ(static_cast<BYTE>(datagram[5]) >> 6, position);
            EXPECT_LE(datagram.size(), 28u + 1438u);
            payloads += datagram.substr(28);
            queue.NextCur();
        }
        EXPECT_EQ(queue.getSendBlock(), nullptr);
        EXPECT_EQ(payloads, message);
    }
}

class RecvQueue : public ::testing::Test {
protected:
    RecvQueue() { m_queue.InitQueue(0); }

    void Put(DWORD sequence, BYTE position, const std::string& payload)
    {
        RECV_UNIT* unit = m_queue.GetEmptyBuffer();
        ASSERT_NE(unit, nullptr);
        *unit = {sequence, position, {}};
        unit->payload.Bytes(payload);
        m_queue.InsertArray(unit, &need, sequence == need);
    }

    // Reads after every unit, as the delivery thread may.
    std::string Stream(size_t units, size_t capacity)
    {
        std::string read;
        for (size_t i = 0; i < units; ++i) {
            Put(need, i == 0 ? kRudpFirstUnit : i + 1 < units ? kRudpMiddleUnit : kRudpLastUnit, "u");
            read += Read(capacity);
        }
        return read;
    }

    std::string Read(size_t capacity = 8192)
    {
        std::string bytes(capacity, '\0');
        return bytes.substr(0, m_queue.ReadPacket(reinterpret_cast<BYTE*>(bytes.data()), static_cast<int>(capacity)));
    }

    DWORD need = 0;

private:
    CRecvQueue m_queue;
};

TEST_F(RecvQueue, ReassemblesOnceTheGapIsFilledAndKeepsTheFirstCopy)
{
    Put(2, kRudpLastUnit, "c");
    Put(1, kRudpMiddleUnit, "b");
    Put(1, kRudpMiddleUnit, "X");
    Put(3, kRudpWholeMessage, "next");
    EXPECT_EQ(Read(), "");
    Put(0, kRudpFirstUnit, "a");
    EXPECT_EQ(need, 4u);
    EXPECT_EQ(Read(), "abc");
    EXPECT_EQ(Read(), "next");
}

TEST_F(RecvQueue, StoresNothingBeyondItsWindow)
{
    Put(129, kRudpWholeMessage, "would pass for unit 1");
    for (DWORD i = 0; i < 130; ++i) {
        Put(i, kRudpWholeMessage, std::to_string(i));
    }
    EXPECT_EQ(need, 128u);
    for (DWORD i = 0; i < 128; ++i) {
        ASSERT_EQ(Read(), std::to_string(i));
    }
    EXPECT_EQ(Read(), "");
    Put(128, kRudpWholeMessage, "again");
    EXPECT_EQ(Read(), "again");
}

TEST_F(RecvQueue, SkipsMessagesThatCanNeverBeRead)
{
    Put(0, kRudpLastUnit, "no beginning");
    Put(1, kRudpWholeMessage, "");
    Put(2, kRudpFirstUnit, "too ");
    Put(3, kRudpLastUnit, "long");
    Put(4, kRudpWholeMessage, "fits");
    EXPECT_EQ(Read(7), "fits");

    EXPECT_EQ(Stream(300, 8192), "");
    EXPECT_EQ(Stream(129, 8192), "");
    EXPECT_EQ(Stream(128, 8192), std::string(128, 'u'));
}

TEST(SortBuffer, KeepsTheLowestNumbersWhenFullAndAcrossTheWrap)
{
    CSortBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(25));
    const DWORD first = 0xFFFFFFF0;
    for (DWORD i = 1; i <= 76; ++i) {
        buffer.Insert({first + i, "x"});  // the last finds 75 nodes taken
    }
    buffer.Insert({first, "displaces the highest"});
    DWORD taken = 0;
    while (buffer.Take(first + taken)) {
        ++taken;
    }
    EXPECT_EQ(taken, 75u);

    buffer.Insert({1, RandomBytes(1500)});
    EXPECT_FALSE(buffer.Take(1));
    buffer.Insert({1, RandomBytes(1499)});
    EXPECT_EQ(buffer.Take(1).value().payload, RandomBytes(1499));

    for (const DWORD window : {401u, 0xFFFFFFFFu, 0xFFFFFFFFu - 99}) {
        ASSERT_TRUE(buffer.Allocate(window));
        EXPECT_EQ(buffer.NodeCount(), 500u);
    }
}

TEST(RttEstimator, FollowsTheSamplesWithinItsBounds)
{
    const struct {
        std::vector<DWORD> samples;
        DWORD rto;
    } cases[] = {
        {{}, 300},        {{0}, 201},       {{10}, 210},      {{50}, 250},
        {{50, 130}, 260}, {{50, 250}, 350}, {{150, 70}, 440}, {{400}, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.samples));
        CRttEstimator estimator;
        DWORD now = 0xFFFFFF00;
        for (const DWORD sample : c.samples) {
            estimator.Sample(now - sample, now);
            now += 1000;
        }
        EXPECT_EQ(estimator.Rto(), c.rto);
    }
}

TEST(InitFilter, LimitsTheRateAndForgetsTheOldestHead)
{
    const auto filter = std::make_unique<CInitFilter>();
    int passed = 0;
    for (int i = 0; i < 100; ++i) {
        passed += filter->PassesRateLimit(5000);
    }
    EXPECT_EQ(passed, 41);
    EXPECT_FALSE(filter->PassesRateLimit(5200));
    EXPECT_TRUE(filter->PassesRateLimit(5201));

    const auto head = [](uint32_t code) { return "RUDP" + Testing::BigEndian(code, 8); };
    for (uint32_t code = 0; code <= 10000; ++code) {
        ASSERT_EQ(filter->FindOrRemember(head(code)), -1);
    }
    EXPECT_EQ(filter->FindOrRemember(head(1)), 1);
    EXPECT_EQ(filter->FindOrRemember(head(0)), -1);
}

}  // namespace
}  // namespace Ostrel
