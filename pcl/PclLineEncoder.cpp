#include "pcl/PclLineEncoder.h"

#include <cstdint>
#include <cstring>

namespace VQ {
namespace SNMP_Printing {
namespace {

// Bytes a change of method costs: the "#m" before the transfer's "#W".
constexpr std::size_t kMethodChangeCost = 2;

// Rows are mostly long stretches of one byte (white) or of bytes equal to
// the seed's, so the scans below take eight bytes a step; the byte order
// only matters for finding where in a word the stretch ends.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline uint64_t load(const unsigned char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The first index from `i` (up to `end`) where `a` and `b` differ, or `end`.
inline std::size_t firstDifference(const unsigned char* a, const unsigned char* b, std::size_t i, std::size_t end) {
    if (kLittleEndian) {
        for (; i + 8 <= end; i += 8) {
            const uint64_t diff = load(a + i) ^ load(b + i);
            if (diff != 0) return i + static_cast<std::size_t>(__builtin_ctzll(diff)) / 8;
        }
    }
    while (i < end && a[i] == b[i]) ++i;
    return i;
}

// The first index from `i` (up to `end`) whose byte is not `value`, or `end`.
inline std::size_t firstOther(const unsigned char* row, unsigned char value, std::size_t i, std::size_t end) {
    if (kLittleEndian) {
        const uint64_t all = 0x0101010101010101ull * value;
        for (; i + 8 <= end; i += 8) {
            const uint64_t diff = load(row + i) ^ all;
            if (diff != 0) return i + static_cast<std::size_t>(__builtin_ctzll(diff)) / 8;
        }
    }
    while (i < end && row[i] == value) ++i;
    return i;
}

}  // namespace

void PclLineEncoder::reset(std::size_t rowBytes, bool monochrome) {
    rowBytes_ = rowBytes;
    monochrome_ = monochrome;
    seedValid_ = false;
    const std::size_t worst = worstCase(rowBytes);
    // assign() keeps the capacity, so pages of one size allocate once.
    seed_.assign(rowBytes, 0);
    if (runLength_.size() < worst) runLength_.resize(worst);
    if (tiff_.size() < worst) tiff_.resize(worst);
    if (delta_.size() < worst) delta_.resize(worst);
}

std::size_t PclLineEncoder::runLength(const unsigned char* row, std::size_t size, unsigned char* out,
                                     std::size_t limit) {
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < size && written <= limit) {
        const unsigned char value = row[i];
        const std::size_t run = firstOther(row, value, i + 1, size - i > 256 ? i + 256 : size) - i;
        out[written++] = static_cast<unsigned char>(run - 1);
        out[written++] = value;
        i += run;
    }
    return written;
}

std::size_t PclLineEncoder::tiff(const unsigned char* row, std::size_t size, unsigned char* out,
                                std::size_t limit) {
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < size && written <= limit) {
        const std::size_t run = firstOther(row, row[i], i + 1, size - i > 128 ? i + 128 : size) - i;
        if (run >= 3) {
            out[written++] = static_cast<unsigned char>(257 - run);  // -(run - 1)
            out[written++] = row[i];
            i += run;
            continue;
        }
        // Literal bytes up to the next run of three or 128 bytes; eight
        // places a step are tested for a run of three starting there.
        const std::size_t start = i;
        const std::size_t cap = size - start > 128 ? start + 128 : size;
        if (kLittleEndian) {
            while (i + 10 <= size && i < cap) {
                const uint64_t v = (load(row + i) ^ load(row + i + 1)) | (load(row + i + 1) ^ load(row + i + 2));
                // The lowest zero byte of v (exact for the lowest one) is a run's start.
                const uint64_t zero = (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
                if (zero != 0) {
                    i += static_cast<std::size_t>(__builtin_ctzll(zero)) / 8;
                    break;
                }
                i += 8;
            }
            if (i > cap) i = cap;
        }
        while (i < size && i - start < 128) {
            if (i + 2 < size && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
            ++i;
        }
        const std::size_t count = i - start;
        out[written++] = static_cast<unsigned char>(count - 1);
        std::memcpy(out + written, row + start, count);
        written += count;
    }
    return written;
}

std::size_t PclLineEncoder::deltaRow(const unsigned char* row, const unsigned char* seed, std::size_t size,
                                     unsigned char* out, std::size_t limit) {
    std::size_t written = 0;
    std::size_t after = 0;  // the byte after the last one replaced
    std::size_t i = 0;
    while (written <= limit) {
        i = firstDifference(row, seed, i, size);
        if (i >= size) break;
        std::size_t end = i + 1;
        while (end < size && end - i < 8 && row[end] != seed[end]) ++end;
        const std::size_t count = end - i;
        const std::size_t offset = i - after;
        out[written++] = static_cast<unsigned char>(((count - 1) << 5) | (offset < 31 ? offset : 31));
        if (offset >= 31) {
            std::size_t rest = offset - 31;
            while (rest >= 255) {
                out[written++] = 255;
                rest -= 255;
            }
            out[written++] = static_cast<unsigned char>(rest);
        }
        std::memcpy(out + written, row + i, count);
        written += count;
        after = end;
        i = end;
    }
    return written;
}

PclLineEncoder::Encoded PclLineEncoder::encode(const unsigned char* row, PclCompression current) {
    std::size_t length = rowBytes_;
    if (monochrome_) {
        while (length >= 8 && load(row + length - 8) == 0) length -= 8;
        while (length > 0 && row[length - 1] == 0) --length;
    }
    const auto cost = [current](PclCompression method, std::size_t size) {
        return size + (method == current ? 0 : kMethodChangeCost);
    };

    Encoded best{PclCompression::Unencoded, row, length};
    std::size_t bestCost = cost(best.method, best.size);
    const auto consider = [&](PclCompression method, const unsigned char* data, std::size_t size) {
        const std::size_t c = cost(method, size);
        if (c < bestCost || (c == bestCost && method == current)) {
            best = Encoded{method, data, size};
            bestCost = c;
        }
    };
    // The most bytes a method's encoding may have to be taken: more is
    // never the smallest, so its encoder may stop there.
    const auto budget = [&](PclCompression method) {
        const std::size_t change = method == current ? 0 : kMethodChangeCost;
        return bestCost > change ? bestCost - change : 0;
    };
    if (seedValid_) {
        consider(PclCompression::DeltaRow, delta_.data(),
                 deltaRow(row, seed_.data(), rowBytes_, delta_.data(), budget(PclCompression::DeltaRow)));
    }
    if (monochrome_ && bestCost > 0) {
        consider(PclCompression::RunLength, runLength_.data(),
                 runLength(row, length, runLength_.data(), budget(PclCompression::RunLength)));
        consider(PclCompression::Tiff, tiff_.data(), tiff(row, length, tiff_.data(), budget(PclCompression::Tiff)));
    }
    std::memcpy(seed_.data(), row, rowBytes_);
    seedValid_ = true;
    return best;
}

}  // namespace SNMP_Printing
}  // namespace VQ
