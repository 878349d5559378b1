/*
 * Checks how the runtime turns texts into addresses and back, and how it lists the addresses of
 * names and adapters. Most tests make a ZRT_ADDR_T, from text, raw bytes or a lookup, and compare
 * what the getters give back. Lists from the runtime are walked through pNext and must be handed
 * back to the matching free call. The fixture keeps the runtime started meanwhile.
 */
#include <gmock/gmock.h>

#include <set>

#include "tests/runtime/Fixture.h"

using namespace Testing;

namespace {

using Addresses = StartedRuntime;

TEST_F(Addresses, PrintInCanonicalFormWhateverWasRead)
{
    const std::pair<const char*, const char*> cases[] = {
        {"10.1.2.3", "10.1.2.3"},
        {"127.1", "127.0.0.1"},
        {"", "0.0.0.0"},
        {"::", "::"},
        {"0:0:0:0:0:0:0:1", "::1"},
        {"1::", "1::"},
        {"FE80::0001:2", "fe80::1:2"},
        {" 2001 :db8::1 ", "2001:db8::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
        {"2001:db8::1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
        {"::ffff:a01:203", "::ffff:10.1.2.3"},
        {"::1.2.3.4", "::1.2.3.4"},
        {"::0.0.3.4", "::304"},
        {"1:2:3:4:5:6:7.8.9.10", "1:2:3:4:5:6:708:90a"},
        {":1:2:3:4:5:6:7:8:", "1:2:3:4:5:6:7:8"},
        {"1:2:3:4::5:6:7:8", "1:2:3:4:5:6:7:8"},
    };
    for (const auto& [given, expected] : cases) {
        const ZRT_ADDR_T addr = Address(given, 8000);
        EXPECT_STREQ(ZRT_GetAddrString(&addr), expected);
        EXPECT_EQ(ZRT_GetAddrPort(&addr), 8000);
    }
}

TEST_F(Addresses, RefuseMalformedTexts)
{
    ZRT_ADDR_T addr;
    // Covers a second "::", groups that are too long or not hexadecimal, too few or too many
    // groups, bad dotted tails, a scope, a sign, and a text without any digit. A dotted tail
    // counts as two groups, so seven groups before it are one too many.
    for (const char* text : {"1::2::3", ":::", "12345::1", "g::1", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "::1.2.3.256",
                             "::1.2.3.", "::1.2.3.4.5", "1:2:3:4:5:6:7:1.2.3.4", "fe80::1%1", "-1::", " ", "1.2.3.4"}) {
        EXPECT_EQ(ZRT_MakeAddrByString(ZRT_AF_INET6, text, 0, &addr), -1) << text;
    }
    for (const char* text : {"255.255.255.255", "1.2.3.256", "localhost", "::1"}) {
        EXPECT_EQ(ZRT_MakeAddrByString(ZRT_AF_INET, text, 0, &addr), -1) << text;
    }
    // A text far longer than any address must be refused like the short ones.
    EXPECT_EQ(ZRT_MakeAddrByString(ZRT_AF_INET6, std::string(1000, ':').c_str(), 0, &addr), -1);
    // With a family that is neither of the two, the answer is -1 even for a null text.
    EXPECT_EQ(ZRT_MakeAddrByString(5, nullptr, 0, &addr), -1);
}

TEST_F(Addresses, GiveTheirBytesOnlyForTheRightFamilyAndTheirTextOnlyWhereItFits)
{
    const uint8_t bytes[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2};
    ZRT_ADDR_T six;
    ASSERT_EQ(ZRT_MakeAddrByIPv6(bytes, 1, &six), 0);
    const ZRT_ADDR_T four = Address("1.2.3.4", 1);

    uint8_t read[16];
    uint32_t number = 0;
    EXPECT_EQ(ZRT_GetAddrIPv6(&four, read), -1);
    EXPECT_EQ(ZRT_GetAddrIPv4(&six, &number), -1);
    ASSERT_EQ(ZRT_GetAddrIPv6(&six, read), 0);
    ASSERT_EQ(ZRT_GetAddrIPv4(&four, &number), 0);
    EXPECT_THAT(read, testing::ElementsAreArray(bytes));
    // The number is in network order, so it has to be converted before it is compared.
    EXPECT_EQ(ZRT_Ntohl(number), 0x01020304u);

    // The size includes the terminating zero. One byte less would hold the characters but not the
    // zero, and then the result is null.
    char text[sizeof "fe80::1:2"];
    EXPECT_EQ(ZRT_GetAddrStringEx(&six, text, sizeof text - 1), nullptr);
    EXPECT_STREQ(ZRT_GetAddrStringEx(&six, text, sizeof text), "fe80::1:2");
}

TEST_F(Addresses, AreResolvedWithTheRuntimesFamilyNumbers)
{
    // The system's own number for IPv6 differs between Linux and Windows, so hints and answers
    // have to be translated both ways.
    const struct {
        const char* node;
        int32_t family;
        const char* expected;
    } cases[] = {{"127.0.0.1", ZRT_AF_INET, "127.0.0.1"}, {"::1", ZRT_AF_INET6, "::1"}};
    ZRT_ADDRINFO_T hints{};
    ZRT_ADDRINFO_T* list = nullptr;
    for (const auto& c : cases) {
        hints.iFlags = ZRT_AI_CANONNAME;
        hints.iFamily = c.family;
        ASSERT_EQ(ZRT_GetAddressInfo(c.node, "8080", &hints, &list), 0) << c.node;
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->iFamily, c.family);
        EXPECT_STREQ(ZRT_GetAddrString(&list->addr), c.expected);
        EXPECT_EQ(ZRT_GetAddrPort(&list->addr), 8080);
        ZRT_FreeAddressInfo(list);
    }
    // Without a node and without hints every family and socket type comes back, each with the loopback address of its
    // family. Neither form asks a name server.
    ASSERT_EQ(ZRT_GetAddressInfo(nullptr, "0", nullptr, &list), 0);
    ASSERT_NE(list, nullptr);
    for (const ZRT_ADDRINFO_T* answer = list; answer; answer = answer->pNext) {
        // Must stop the test here, because the next line takes whatever is not IPv4 for IPv6.
        ASSERT_THAT(answer->iFamily, testing::AnyOf(ZRT_AF_INET, ZRT_AF_INET6));
        EXPECT_STREQ(ZRT_GetAddrString(&answer->addr), answer->iFamily == ZRT_AF_INET ? kLoopback : kLoopback6);
        EXPECT_EQ(ZRT_GetAddrPort(&answer->addr), 0);
    }
    EXPECT_EQ(ZRT_FreeAddressInfo(list), 0);
    EXPECT_EQ(ZRT_FreeAddressInfo(nullptr), 0);

    // Only the flags are set anew; the family is still the IPv6 of the last case. The flag demands
    // a numeric address, so the name fails without a query.
    hints.iFlags = ZRT_AI_NUMERICHOST;
    EXPECT_EQ(ZRT_GetAddressInfo("no-such-host.invalid", nullptr, &hints, &list), -1);
    EXPECT_EQ(ZRT_GetSystemLastError(), 11001u);
    // The variable still held the list freed above, so null shows that a failing call clears it.
    EXPECT_EQ(list, nullptr);
}

TEST_F(Addresses, OfTheAdaptersAreLocalAndNotLoopback)
{
    ZRT_ADAPTER_T* list = nullptr;
    ASSERT_EQ(ZRT_GetAdapterList(&list), 0);
    std::set<uint32_t> indexes;
    // No adapter may come twice, which insert() tells by its second value. Binding a socket to an
    // address succeeds only if the address belongs to this machine.
    for (const ZRT_ADAPTER_T* adapter = list; adapter; adapter = adapter->pNext) {
        EXPECT_TRUE(indexes.insert(adapter->dwIndex).second) << adapter->szName;
        for (const auto* node = adapter->pIPv4List; node; node = node->pNext) {
            EXPECT_STRNE(node->szAddress, kLoopback);
            EXPECT_TRUE(Socket::Udp(0, node->szAddress)) << node->szAddress;
        }
    }
    ZRT_FreeAdapterList(list);
}

}  // namespace
