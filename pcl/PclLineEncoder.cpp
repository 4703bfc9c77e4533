#include "pcl/PclLineEncoder.h"

#include <cstring>

namespace VQ {
namespace SNMP_Printing {
namespace {

// Bytes a change of method costs: the "#m" before the transfer's "#W".
constexpr std::size_t kMethodChangeCost = 2;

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

std::size_t PclLineEncoder::runLength(const unsigned char* row, std::size_t size, unsigned char* out) {
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < size) {
        const unsigned char value = row[i];
        std::size_t run = 1;
        while (i + run < size && run < 256 && row[i + run] == value) ++run;
        out[written++] = static_cast<unsigned char>(run - 1);
        out[written++] = value;
        i += run;
    }
    return written;
}

std::size_t PclLineEncoder::tiff(const unsigned char* row, std::size_t size, unsigned char* out) {
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = 1;
        while (i + run < size && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out[written++] = static_cast<unsigned char>(257 - run);  // -(run - 1)
            out[written++] = row[i];
            i += run;
            continue;
        }
        // Literal bytes up to the next run of three or 128 bytes.
        const std::size_t start = i;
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
                                     unsigned char* out) {
    std::size_t written = 0;
    std::size_t after = 0;  // the byte after the last one replaced
    std::size_t i = 0;
    while (i < size) {
        if (row[i] == seed[i]) {
            ++i;
            continue;
        }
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
    if (seedValid_) {
        consider(PclCompression::DeltaRow, delta_.data(), deltaRow(row, seed_.data(), rowBytes_, delta_.data()));
    }
    if (monochrome_ && bestCost > 0) {
        consider(PclCompression::RunLength, runLength_.data(), runLength(row, length, runLength_.data()));
        consider(PclCompression::Tiff, tiff_.data(), tiff(row, length, tiff_.data()));
    }
    std::memcpy(seed_.data(), row, rowBytes_);
    seedValid_ = true;
    return best;
}

}  // namespace SNMP_Printing
}  // namespace VQ
