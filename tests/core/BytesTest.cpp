/*
 * Checks the byte writer, byte reader and fixed-field text helpers against short literal inputs,
 * including reads and copies that do not fit.
 */
#include <gtest/gtest.h>

#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/ByteWriter.h"
#include "src/Base/Utils/Text.h"
#include "tests/support/Bytes.h"

namespace Ostrel {
namespace {

TEST(ByteWriter, WritesBothByteOrders)
{
    CByteWriter out;
    out.U8(1).U16BE(0x0203).U24BE(0x040506).U32LE(0x0A090807).Bytes("ab").Zeros(1);
    EXPECT_EQ(Testing::ToHex(out.View()), "0102030405060708090a616200");
}

TEST(ByteReader, GivesNothingOnceAReadHasNotFitted)
{
    const std::string bytes = Testing::FromHex("ff01 0002 6162 0005 63");
    CByteReader in(bytes);
    EXPECT_EQ(in.U16LE(), 0x01FF);
    EXPECT_EQ(in.Bytes(in.U16BE()), "ab");
    EXPECT_TRUE(in.Ok());
    // The length says 5 but one byte is left. After that failure even U8 gives 0, though 63 was
    // still unread.
    EXPECT_EQ(in.Bytes(in.U16BE()), "");
    EXPECT_EQ(in.U8(), 0);
    EXPECT_FALSE(in.Ok());
}

TEST(Text, StaysWithinFixedFields)
{
    char field[4] = {'f', 'u', 'l', 'l'};
    EXPECT_EQ(FieldText(field), "full");
    EXPECT_FALSE(CopyText(field, "long"));
    // The fourth byte goes to the terminator.
    EXPECT_STREQ(field, "lon");
    EXPECT_EQ(Format("%300d", 7), std::string(299, ' ') + "7");
}

}  // namespace
}  // namespace Ostrel
