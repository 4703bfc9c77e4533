/*
 * Checks how one row of raster bytes is compressed for PCL: run-length, TIFF and delta row one by
 * one against bytes worked out by hand, then the choice among them. The helpers give a method a
 * buffer of its worst case and cut it to the size the method returns. encode on a PclLineEncoder
 * object compares a row with the one encoded before it, so there the order of calls decides the
 * result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcl/PclLineEncoder.h"

using namespace VQ::SNMP_Printing;

namespace {

using Bytes = std::vector<unsigned char>;

// The parameter's type has no limit argument, which picks the unlimited overload when a caller
// passes the address of runLength or tiff.
Bytes encoded(std::size_t (*method)(const unsigned char*, std::size_t, unsigned char*), const Bytes& row) {
    Bytes out(PclLineEncoder::worstCase(row.size()));
    out.resize(method(row.data(), row.size(), out.data()));
    return out;
}

Bytes delta(const Bytes& row, const Bytes& seed) {
    Bytes out(PclLineEncoder::worstCase(row.size()));
    out.resize(PclLineEncoder::deltaRow(row.data(), seed.data(), row.size(), out.data()));
    return out;
}

// Parentheses matter: with braces the two values would be taken as a list of two bytes instead of
// a count and a value.
Bytes repeated(std::size_t count, unsigned char value) { return Bytes(count, value); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each pair is a count less one and the value. 300 zeros take two pairs: 0xFF for 256, then 0x2B,
// which is 43, for the other 44.
TEST(PclLineEncoder, RunLengthPairsRunsUpTo256) {
    EXPECT_EQ(encoded(&PclLineEncoder::runLength, {0xAA, 0xAA, 0xAA, 0xBB}), (Bytes{0x02, 0xAA, 0x00, 0xBB}));
    EXPECT_EQ(encoded(&PclLineEncoder::runLength, repeated(300, 0)), (Bytes{0xFF, 0x00, 0x2B, 0x00}));
    EXPECT_EQ(encoded(&PclLineEncoder::runLength, {}), Bytes{});
}

TEST(PclLineEncoder, TiffWritesRunsOfThreeOrMoreAndLiteralsUpTo128) {
    // TIFF's own PackBits example encodes back to itself.
    const Bytes row = Bytes{0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0x22} +
                      repeated(10, 0xAA);
    // A control byte of 257 less the count opens a run, a count less one opens literals: 0xFE is
    // three times 0xAA, 0x02 announces three literals, 0xFD is a run of four and 0xF7, which is
    // 247, a run of ten.
    EXPECT_EQ(encoded(&PclLineEncoder::tiff, row),
              (Bytes{0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A, 0xFD, 0xAA, 0x03, 0x80, 0x00, 0x2A, 0x22, 0xF7, 0xAA}));
    // A run longer than 128 continues; two left over are literal.
    EXPECT_EQ(encoded(&PclLineEncoder::tiff, repeated(130, 7)), (Bytes{0x81, 7, 0x01, 7, 7}));
    // No two neighbours are equal, so all is literal: 128 bytes and then 72, each block behind its
    // control byte, 1 + 128 + 1 + 72 = 202.
    Bytes distinct(200);
    for (std::size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<unsigned char>(i);
    const Bytes literal = encoded(&PclLineEncoder::tiff, distinct);
    ASSERT_EQ(literal.size(), 202u);
    EXPECT_EQ(literal[0], 127);
    EXPECT_EQ(literal[129], 71);
}

// Rows of runs of every length up to 300 (ends inside and across the
// eight-byte steps of the scans): with a limit at the whole encoding's size
// the encoders give the whole encoding; one byte below it, a size above it.
TEST(PclLineEncoder, EncodersStopPastTheirLimit) {
    using Limited = std::size_t (*)(const unsigned char*, std::size_t, unsigned char*, std::size_t);
    using Whole = std::size_t (*)(const unsigned char*, std::size_t, unsigned char*);
    const struct {
        Limited limited;
        Whole whole;
    } methods[] = {{&PclLineEncoder::runLength, &PclLineEncoder::runLength}, {&PclLineEncoder::tiff, &PclLineEncoder::tiff}};
    unsigned state = 5;
    const auto next = [&state](unsigned most) { return ((state = state * 1103515245u + 12345u) >> 16) % most; };
    for (int trial = 0; trial < 200; ++trial) {
        // Runs are added until there are at least 700 bytes, so a row is 700 to 999 long.
        Bytes row;
        while (row.size() < 700) row = row + repeated(1 + next(300), static_cast<unsigned char>(next(3) * 0x55));
        for (const auto& method : methods) {
            const Bytes whole = encoded(method.whole, row);
            Bytes out(PclLineEncoder::worstCase(row.size()));
            ASSERT_EQ(method.limited(row.data(), row.size(), out.data(), whole.size()), whole.size());
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(whole.size())), whole);
            // Past the limit only the returned size counts, as the sign that the row did not fit;
            // the buffer is not looked at.
            EXPECT_GT(method.limited(row.data(), row.size(), out.data(), whole.size() - 1), whole.size() - 1);
        }
        // Against a seed that differs in scattered runs.
        Bytes seed = row;
        // The first change falls in the first 40 bytes, and flipping bits with 0x81 changes every
        // byte it touches, so the delta is not empty and its size less one cannot wrap below zero.
        for (std::size_t at = next(40); at < seed.size(); at += 1 + next(60))
            for (unsigned n = 1 + next(12); n > 0 && at < seed.size(); --n, ++at) seed[at] ^= 0x81;
        const Bytes whole = delta(row, seed);
        ASSERT_FALSE(whole.empty());
        Bytes out(PclLineEncoder::worstCase(row.size()));
        ASSERT_EQ(PclLineEncoder::deltaRow(row.data(), seed.data(), row.size(), out.data(), whole.size()), whole.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(whole.size())), whole);
        EXPECT_GT(PclLineEncoder::deltaRow(row.data(), seed.data(), row.size(), out.data(), whole.size() - 1),
                  whole.size() - 1);
    }
}

// A delta row command holds the number of bytes less one in its top three bits and the offset in
// the low five: 0x21 is two bytes at offset 1.
TEST(PclLineEncoder, DeltaRowReplacesWhatDiffersFromTheSeed) {
    const Bytes seed(300, 0);
    Bytes row = seed;
    row[1] = 0x11;
    row[2] = 0x22;
    row[299] = 0x33;
    // Offset 296 past the last replaced byte: 31, then 255 and 10.
    EXPECT_EQ(delta(row, seed), (Bytes{0x21, 0x11, 0x22, 0x1F, 0xFF, 0x0A, 0x33}));
    // Offsets of exactly 31 and 31 + 255 end with a 0.
    Bytes at31 = seed, at286 = seed;
    at31[31] = 1;
    at286[286] = 1;
    EXPECT_EQ(delta(at31, seed), (Bytes{0x1F, 0x00, 1}));
    EXPECT_EQ(delta(at286, seed), (Bytes{0x1F, 0xFF, 0x00, 1}));
    // Nine bytes in a row: eight, then one.
    Bytes nine = seed;
    for (int i = 10; i < 19; ++i) nine[i] = 0xEE;
    // 0xEA is 111 01010 in bits, eight bytes at offset 10. The ninth follows at once, so its
    // command is 0: one byte, offset 0.
    EXPECT_EQ(delta(nine, seed), (Bytes{0xEA} + repeated(8, 0xEE) + Bytes{0x00, 0xEE}));
    EXPECT_EQ(delta(seed, seed), Bytes{});
}

// Each case tells the encoder which method is in force, since going to another costs bytes too;
// the tie of 4 and 6 below puts that cost at two.
TEST(PclLineEncoder, ChoosesTheSmallestMethodCountingTheChangeOfMethod) {
    std::vector<unsigned char> random(64);
    unsigned state = 1;
    for (auto& b : random) b = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 16);
    random.back() = 0x01;
    Bytes almost = random;
    almost[10] ^= 0xFF;
    const Bytes runs = repeated(32, 0xFF) + repeated(32, 0x0F);
    // TIFF splits each 200 into 128 and 72 and needs 8 bytes, run-length 4.
    const Bytes longRuns = repeated(200, 0xFF) + repeated(200, 0x0F);
    const Bytes runs200and50 = repeated(200, 0xFF) + repeated(50, 0x0F);
    const Bytes shortLiterals = Bytes{1, 2, 3, 4, 5, 6} + repeated(58, 0x55);
    const struct {
        const char* what;
        Bytes seed;  // empty: no seed
        Bytes row;
        PclCompression current, chosen;
        // The row's data alone, without the bytes for a change of method.
        std::size_t size;
    } cases[] = {
        {"random", {}, random, PclCompression::Unencoded, PclCompression::Unencoded, 64},
        {"random, though now in delta row", {}, random, PclCompression::DeltaRow, PclCompression::Unencoded, 64},
        {"two runs: no change of method", {}, runs, PclCompression::Tiff, PclCompression::Tiff, 4},
        // Run-length needs 4 bytes and a change of method, TIFF 6: a tie,
        // kept in the current method.
        {"runs of 200 and 50", {}, runs200and50, PclCompression::Tiff, PclCompression::Tiff, 6},
        {"runs of 200 and 50 from method 0", {}, runs200and50, PclCompression::Unencoded, PclCompression::RunLength, 4},
        {"runs longer than 128", {}, longRuns, PclCompression::Unencoded, PclCompression::RunLength, 4},
        {"literals and a run", {}, shortLiterals, PclCompression::Unencoded, PclCompression::Tiff, 9},
        {"one byte off the seed", random, almost, PclCompression::Unencoded, PclCompression::DeltaRow, 2},
        {"the seed again", random, random, PclCompression::DeltaRow, PclCompression::DeltaRow, 0},
        {"trailing zeros left out", {}, Bytes{9, 8, 7} + repeated(61, 0), PclCompression::Unencoded,
         PclCompression::Unencoded, 3},
    };
    for (const auto& c : cases) {
        PclLineEncoder encoder;
        encoder.reset(c.row.size(), true);
        // Only the side effect counts: this row becomes the seed for the next. It must be as long
        // as c.row, as encode is given no size.
        if (!c.seed.empty()) encoder.encode(c.seed.data(), PclCompression::Unencoded);
        const PclLineEncoder::Encoded e = encoder.encode(c.row.data(), c.current);
        EXPECT_EQ(e.method, c.chosen) << c.what;
        EXPECT_EQ(e.size, c.size) << c.what;
    }
}

TEST(PclLineEncoder, ColourRowsGoWholeUnencodedOrAsDeltaRowsAndTheSeedCanBeForgotten) {
    const Bytes row = Bytes{9, 8, 7} + repeated(61, 0);
    PclLineEncoder rgb;
    rgb.reset(row.size(), false);
    // Zeros are black in RGB: kept; and no run-length or TIFF.
    PclLineEncoder::Encoded e = rgb.encode(row.data(), PclCompression::Tiff);
    EXPECT_EQ(e.method, PclCompression::Unencoded);
    EXPECT_EQ(e.size, 64u);
    Bytes next = row;
    next[20] = 1;
    e = rgb.encode(next.data(), PclCompression::Unencoded);
    EXPECT_EQ(e.method, PclCompression::DeltaRow);
    EXPECT_EQ(e.size, 2u);

    PclLineEncoder mono;
    mono.reset(row.size(), true);
    mono.encode(row.data(), PclCompression::Unencoded);
    EXPECT_EQ(mono.encode(row.data(), PclCompression::DeltaRow).method, PclCompression::DeltaRow);
    mono.forgetSeed();
    EXPECT_NE(mono.encode(row.data(), PclCompression::DeltaRow).method, PclCompression::DeltaRow);
    // The encode above has left a seed again, which reset has to drop too.
    mono.reset(row.size(), true);
    EXPECT_NE(mono.encode(row.data(), PclCompression::DeltaRow).method, PclCompression::DeltaRow);
}

}  // namespace
