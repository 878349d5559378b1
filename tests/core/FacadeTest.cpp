/*
 * Checks the flat CoreBase_ calls and a few helpers by what a caller sees: the return value, the
 * last error and the exact bytes left in a buffer. Tests with a fixture run while the core is
 * started; FacadeWithoutCore has none and expects refusals. The SplittingSend tests push bytes
 * through a connected socket pair and read the far end on a second thread where the data may
 * outgrow the socket buffers. The conversion tests pad with '#' so that a write past the promised
 * length shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <string>

#include "src/Base/Utils/CoreSignal.h"
#include "src/Base/Utils/MultiThreadControl.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/Socket.h"

using namespace Ostrel;
using namespace Testing;

namespace {

using Facade = CoreFixture;

void PostSignal(void* pSignal)
{
    static_cast<CCoreSignal*>(pSignal)->Post();
}

class SplittingSend : public CoreFixture {
protected:
    int Send(const std::string& bytes, int iTimeout)
    {
        return CoreBase_SplittingSendWithTimeout(Sender(), bytes.data(), static_cast<int>(bytes.size()), iTimeout);
    }

    // Sends the bytes as a head, a body of all but the last byte after it, an empty buffer and the last byte.
    int SendGathered(const std::string& bytes, int iTimeout)
    {
        // The bytes must not be empty, as dwBody is unsigned and would wrap below zero. 1461 bytes
        // become pieces of 211, 1249, 0 and 1; 2 bytes become 1, 0, 0 and 1, so the body can be
        // empty too.
        const uint32_t dwHead = std::min<uint32_t>(static_cast<uint32_t>(bytes.size()) / 2, 211);
        const uint32_t dwBody = static_cast<uint32_t>(bytes.size()) - dwHead - 1;
        const ZRT_SEND_BUF_T bufs[] = {
            {bytes.data(), dwHead}, {bytes.data() + dwHead, dwBody}, {"", 0}, {bytes.data() + dwHead + dwBody, 1}};
        return CoreBase_SplittingSendGatheredWithTimeout(Sender(), bufs, 4, iTimeout);
    }

    ZRT_SOCKET Sender() const { return static_cast<ZRT_SOCKET>(sender.Handle()); }

    // Members are made in the order of their declaration, which matters here: the sender needs the
    // listener's port, and the receiver needs the sender's connection to accept.
    const Socket listener = Socket::Listen();
    const Socket sender = Socket::Connect(listener.Port());
    Socket receiver = listener.Accept();
};

}  // namespace

TEST(FacadeWithoutCore, RefusesWhatNeedsTheCore)
{
    // A plain TEST, so no RunningCore exists. The address of dwMode merely serves as a handle that
    // is not null, so that a null argument cannot be the reason for the refusal.
    DWORD dwMode = 0;
    char szOut[16] = "untouched";
    const std::function<bool()> calls[] = {
        [] { return CoreBase_NewBlockMemory(1, 0) != nullptr; },
        [] { return CoreBase_CreateThreadPool(PostSignal, 1) != nullptr; },
        [&] { return CoreBase_PostWorkToThreadPool(&dwMode, PostSignal, nullptr); },
        [&] { return CoreBase_DestroyThreadPool(&dwMode); },
        [&] { return CoreBase_GetNagleMode(&dwMode); },
        [&] { return CoreBase_DomainParse("1.2.3.4", szOut, sizeof szOut), szOut[0] != 'u'; },
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(&call - calls);
        CoreBase_SetLastError(kErrNone);
        EXPECT_FALSE(call());
        EXPECT_EQ(CoreBase_GetLastError(), kErrNotInitialised);
    }
}

TEST_F(SplittingSend, DeliversEverythingInOrder)
{
    for (const size_t size : {1, 1460, 4000, 3000000}) {
        const std::string bytes = RandomBytes(size);
        auto received = std::async(std::launch::async, [&] { return receiver.Receive(size); });
        EXPECT_EQ(Send(bytes, size % 1000 == 0 ? -1 : 30000), static_cast<int>(size));
        EXPECT_TRUE(received.get() == bytes) << size;
    }
}

// Small buffers on both sides cut many calls short inside their pieces.
TEST_F(SplittingSend, GoesOnFromTheExactByteAfterAShortCall)
{
    ZRT_SetBuffSize(Sender(), 32768, 0);
    receiver.SetReceiveBuffer(32768);
    for (const size_t size : {2, 1461, 700000}) {
        const std::string bytes = RandomBytes(size);
        auto received = std::async(std::launch::async, [&] {
            std::string got;
            while (got.size() < size) {
                got += receiver.Receive(std::min<size_t>(size - got.size(), 5000));
            }
            return got;
        });
        EXPECT_EQ(SendGathered(bytes, 30000), static_cast<int>(size));
        EXPECT_TRUE(received.get() == bytes) << size;
    }
}

TEST_F(SplittingSend, ReturnsTheCountSoFarWhenTimeIsUpOrThePeerIsGone)
{
    EXPECT_EQ(Send("", 100), -1);
    EXPECT_EQ(Send("x", 0), 0);

    // 64 << 20 is 67108864 bytes, more than the socket buffers take while nobody reads, so the
    // call must give up part way and report how much went out.
    const std::string tooMuch(64 << 20, 'x');
    const int iSent = Send(tooMuch, 200);
    EXPECT_GT(iSent, 0);
    EXPECT_LT(iSent, static_cast<int>(tooMuch.size()));
    EXPECT_EQ(receiver.Receive(iSent).size(), static_cast<size_t>(iSent));

    const std::string gathered = RandomBytes(64 << 20);
    const int iGathered = SendGathered(gathered, 200);
    EXPECT_GT(iGathered, 0);
    EXPECT_LT(iGathered, static_cast<int>(gathered.size()));
    EXPECT_EQ(ZRT_GetSystemLastError(), ZRT_ETIMEDOUT);
    EXPECT_TRUE(receiver.Receive(iGathered) == gathered.substr(0, iGathered));
    // Nothing may follow the reported count; a caller who resumes from that count would send a
    // surplus byte twice.
    EXPECT_FALSE(receiver.Readable(Duration(0)));

    // With the peer gone, even a timeout of -1 has to end with a short count. For "xy" that count
    // is 0, whereas a call with nothing to send gives -1.
    receiver.Reset();
    EXPECT_LT(Send(tooMuch, -1), static_cast<int>(tooMuch.size()));
    EXPECT_EQ(SendGathered("xy", 100), 0);
    const ZRT_SEND_BUF_T empty[] = {{"", 0}};
    EXPECT_EQ(CoreBase_SplittingSendGatheredWithTimeout(Sender(), empty, 1, 100), -1);
}

TEST_F(Facade, ConvertsToUtf8WithinTheOutput)
{
    const struct {
        std::string in;
        DWORD dwOutSize;
        DWORD dwError;
        DWORD dwLength;
        std::string buffer;
    } cases[] = {
        {"abc", 5, kErrNone, 3, {"abc\0\0#", 6}},
        {"abc", 3, kErrNone, 3, "abc###"},
        {"abc", 2, kErrBufferTooSmall, 99, "abc###"},
        {{"a\0c", 3}, 4, kErrNone, 1, {"a\0\0\0##", 6}},
        {"", 4, kErrNone, 0, "######"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        // Input and output share one buffer of six bytes, so the conversion must work in place.
        // "abc" with an output size of 5 leaves two zeros and one '#', with 3 it fits without a
        // terminator, and with 2 it fails and dwLength keeps its 99. The input "a\0c" ends at its
        // zero byte, and the rest of its 4 output bytes are zeros.
        std::string buffer = c.in + std::string(6 - c.in.size(), '#');
        DWORD dwLength = 99;
        const BOOL bDone =
            CoreBase_A2UTF8(buffer.data(), static_cast<DWORD>(c.in.size()), buffer.data(), c.dwOutSize, &dwLength);
        EXPECT_EQ(bDone ? kErrNone : LastError(), c.dwError);
        EXPECT_EQ(dwLength, c.dwLength);
        EXPECT_EQ(buffer, c.buffer);
    }
    EXPECT_FALSE(CoreBase_A2UTF8("a", 1, nullptr, 1, nullptr));
    EXPECT_EQ(LastError(), kErrParameter);
}

TEST_F(Facade, WritesHexAndNormalisesPaths)
{
    char szHex[] = "#####";
    CoreBase_BinToHexStr("\x0A\xFF", 0, TRUE, szHex);
    EXPECT_STREQ(szHex, "#####");
    CoreBase_BinToHexStr("\x0A\xFF", 2, TRUE, szHex);
    EXPECT_STREQ(szHex, "0AFF");
    CoreBase_BinToHexStr("\x0A\xFF", 2, FALSE, szHex);
    EXPECT_STREQ(szHex, "0aff");

    // The text "c:\a\b" has 6 characters. A size of 8 holds the added slash and the terminator, 7
    // has no room for the slash and drops it without an error, and 6 leaves no terminator inside
    // the size and is refused.
    const auto normalise = [](std::string path, size_t size, BOOL bTrailing) -> std::string {
        path.resize(size);
        return CoreBase_ReplaceBlackSlash(path.data(), static_cast<DWORD>(size), bTrailing) ? path.c_str() : "refused";
    };
    EXPECT_EQ(normalise("c:\\a\\b", 8, TRUE), "c:/a/b/");
    EXPECT_EQ(normalise("c:\\a\\b", 7, TRUE), "c:/a/b");
    EXPECT_EQ(normalise("c:\\a\\", 8, TRUE), "c:/a/");
    EXPECT_EQ(normalise("c:\\a\\b", 8, FALSE), "c:/a/b");
    EXPECT_EQ(normalise("c:\\a\\b", 6, FALSE), "refused");
}

TEST_F(Facade, WritesEveryByteValueInHexAsPrintfDoes)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    for (const BOOL bUpperCase : {TRUE, FALSE}) {
        SCOPED_TRACE(bUpperCase);
        std::string expected;
        for (const char c : bytes) {
            char szPair[3];
            std::snprintf(szPair, sizeof szPair, bUpperCase ? "%02X" : "%02x", static_cast<unsigned char>(c));
            expected += szPair;
        }
        for (const size_t count : {size_t{1}, size_t{16}, size_t{20}, size_t{32}, bytes.size()}) {
            // Two digits per byte, a terminator and one '#' that must survive. The input is the
            // tail of the 256 values, so a count of 20 covers EC to FF.
            std::string out(2 * count + 2, '#');
            CoreBase_BinToHexStr(bytes.data() + bytes.size() - count, static_cast<int>(count), bUpperCase, out.data());
            EXPECT_EQ(out, expected.substr(expected.size() - 2 * count) + std::string("\0#", 2));
        }
    }
}

TEST_F(Facade, ReadsAddressTexts)
{
    // The first part of the address is the lowest byte: 192 + 168 * 256 + 1 * 65536 + 2 * 16777216
    // = 33663168.
    EXPECT_EQ(Utils_IpStrToU32("192.168.1.2"), 33663168u);
    for (const char* pText : {"10.0.0.1", "255.255.255.255", "fe80::1", "2001:db8:1:2:3:4:5:6"}) {
        EXPECT_TRUE(Utils_CheckIPString(pText)) << pText;
    }
    for (const char* pText : {"", "abc", "10.0.0", "10.0.0.", "10.0.0.256", "4294967297.1.1.1", "::"}) {
        EXPECT_FALSE(Utils_CheckIPString(pText)) << pText;
        EXPECT_EQ(Utils_IpStrToU32(pText), 0u) << pText;
    }
    BYTE bytes[16];
    Utils_IPv6StrToBytes("fe80::1", bytes);
    EXPECT_EQ(ToHex(AsBytes(bytes, sizeof bytes)), "fe800000000000000000000000000001");
}

TEST_F(Facade, ResolvesOnlyTextsWithALetterAndADot)
{
    // One buffer is both input and output, so a text that is not resolved has to come back as it
    // was, cut to the size: 4 leaves "192" and a terminator.
    const auto parse = [](std::string text, DWORD dwSize = 128) -> std::string {
        text.resize(128);
        CoreBase_DomainParse(text.data(), text.data(), dwSize);
        return text.c_str();
    };
    EXPECT_EQ(parse("localhost"), "localhost");
    EXPECT_EQ(parse("192.168.1.2"), "192.168.1.2");
    EXPECT_EQ(parse("192.168.1.2", 4), "192");

    // These go to the resolver, which needs no name server for them.
    EXPECT_EQ(parse("2001:DB8::1.2.3.4"), "2001:db8::102:304");
    EXPECT_EQ(LastError(), kErrNone);
    EXPECT_EQ(parse("a..b"), "a..b");
    EXPECT_EQ(LastError(), kErrParameter);
}

TEST_F(Facade, RunsThePoolsOwnRoutineAndCountsSignals)
{
    CCoreSignal signal;
    EXPECT_FALSE(signal.Post());
    ASSERT_TRUE(signal.Create());
    EXPECT_FALSE(signal.Wait(0));

    ZRT_HANDLE hPool = CoreBase_CreateThreadPool(PostSignal, 0);
    // A null routine makes the pool run the one it was created with.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(CoreBase_PostWorkToThreadPool(hPool, nullptr, &signal));
    }
    // All three posts may come before the first wait, so the signal has to count them and not just
    // be set.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(signal.Wait(kPatience.count()));
    }
    EXPECT_TRUE(CoreBase_DestroyThreadPool(hPool));
    EXPECT_FALSE(signal.Wait(1));
    EXPECT_FALSE(CoreBase_PostWorkToThreadPool(nullptr, PostSignal, &signal));

    // Creating the signal again drops the count that is still pending.
    signal.Post();
    EXPECT_TRUE(signal.Create());
    EXPECT_FALSE(signal.Wait(0));
}

TEST_F(Facade, HoldsAWorkerAtItsCheckPointUntilResumedOrDisabled)
{
    CMultiThreadControl control;
    for (const auto release : {&CMultiThreadControl::Resume, &CMultiThreadControl::Disable}) {
        control.Suspend();
        auto passed = std::async(std::launch::async, [&] { control.CheckPoint(); });
        EXPECT_EQ(passed.wait_for(Duration(40)), std::future_status::timeout);
        (control.*release)();
        passed.get();
        // A release has to last: if the control still held, this call on the test's own thread
        // would not return.
        control.CheckPoint();
    }
}
