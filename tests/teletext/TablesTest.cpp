// The process-wide Hamming 8/4 and parity tables against slow references.
#include "teletext/Tables.h"
#include "teletext/Teletext.h"

#include <gtest/gtest.h>

namespace quorvia {
namespace {

int Bit(unsigned byte, int n) { return static_cast<int>((byte >> n) & 1); }

// Decodes one byte by the parity checks of the Hamming 8/4 code, one bit at a time.
int SlowHamming84(unsigned byte)
{
    const int b[8] = {Bit(byte, 0), Bit(byte, 1), Bit(byte, 2), Bit(byte, 3),
                      Bit(byte, 4), Bit(byte, 5), Bit(byte, 6), Bit(byte, 7)};
    // Each check covers one protection bit and the data bits it protects; all odd when clean.
    const bool a = (b[0] ^ b[1] ^ b[5] ^ b[7]) == 1;
    const bool bb = (b[2] ^ b[1] ^ b[3] ^ b[7]) == 1;
    const bool c = (b[4] ^ b[1] ^ b[3] ^ b[5]) == 1;
    const bool whole = (b[0] ^ b[1] ^ b[2] ^ b[3] ^ b[4] ^ b[5] ^ b[6] ^ b[7]) == 1;
    if (!(a && bb && c) && whole)
        return -1; // a check fails while the whole byte is odd: two bits wrong
    int d1 = b[1], d2 = b[3], d3 = b[5], d4 = b[7];
    if (!whole) {
        // One bit wrong: the failing checks name it. A data bit is covered by two or three checks.
        if (!a && !bb && !c)
            d1 ^= 1;
        else if (!bb && !c && a)
            d2 ^= 1;
        else if (!a && !c && bb)
            d3 ^= 1;
        else if (!a && !bb && c)
            d4 ^= 1;
    }
    return d1 | d2 << 1 | d3 << 2 | d4 << 3;
}

// Fails if any entry of the table differs from decoding the byte check by check.
TEST(Hamming84Table, MatchesBitByBitReferenceForEveryByte)
{
    for (unsigned byte = 0; byte < 256; ++byte)
        EXPECT_EQ(Hamming84[byte], SlowHamming84(byte)) << "byte 0x" << std::hex << byte;
}

// Fails if the table is not a compile-time constant or differs from its builder.
TEST(Hamming84Table, IsBuiltAtCompileTime)
{
    static_assert(tables::kHamming84[0x15] == 0 && tables::kHamming84[0xEA] == 15);
    EXPECT_EQ(Hamming84, tables::kHamming84);
}

// Fails if an entry of the parity table is wrong.
TEST(OddParityTable, MatchesBitCount)
{
    for (unsigned byte = 0; byte < 256; ++byte) {
        int ones = 0;
        for (int n = 0; n < 8; ++n)
            ones += Bit(byte, n);
        EXPECT_EQ(OddParity[byte], ones % 2) << "byte 0x" << std::hex << byte;
    }
}

// Fails if constructing a decoder does not restore a damaged parity table.
TEST(OddParityTable, RestoredByConstruction)
{
    OddParity[0x41] = 1;
    TTeletext decoder(nullptr);
    EXPECT_EQ(OddParity, tables::kOddParity);
}

} // namespace
} // namespace quorvia
