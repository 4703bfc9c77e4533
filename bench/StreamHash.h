#ifndef VQIP_BENCH_STREAM_HASH_H
#define VQIP_BENCH_STREAM_HASH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vqip_bench {

// XXH64 (seed 0) over a stream: four multiply-rotate lanes over 32-byte
// stripes, the same digest as libxxhash's XXH64, and fast enough that the
// benchmark sink hashes a stream at well above network speed. Order matters,
// so a lost, duplicated or reordered block changes the digest; it is a check
// against faults, not against an adversary. Data may arrive in pieces of any size:
//     StreamHash h;
//     h.update(buf, n);  ...
//     uint64_t digest = h.digest();
class StreamHash {
public:
    void update(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        total_ += size;
        if (pending_ > 0) {
            const size_t take = size < kStripe - pending_ ? size : kStripe - pending_;
            std::memcpy(carry_ + pending_, p, take);
            pending_ += take;
            p += take;
            size -= take;
            if (pending_ < kStripe) return;
            stripe(carry_);
            pending_ = 0;
        }
        while (size >= kStripe) {
            stripe(p);
            p += kStripe;
            size -= kStripe;
        }
        std::memcpy(carry_, p, size);
        pending_ = size;
    }

    uint64_t digest() const {
        uint64_t h;
        if (total_ >= kStripe) {
            h = rotl(lane_[0], 1) + rotl(lane_[1], 7) + rotl(lane_[2], 12) + rotl(lane_[3], 18);
            for (uint64_t lane : lane_) h = (h ^ round(0, lane)) * kP1 + kP4;
        } else {
            h = kP5;
        }
        h += total_;
        const unsigned char* p = carry_;
        size_t left = pending_;
        for (; left >= 8; p += 8, left -= 8) h = rotl(h ^ round(0, load64(p)), 27) * kP1 + kP4;
        if (left >= 4) {
            h = rotl(h ^ (uint64_t{load32(p)} * kP1), 23) * kP2 + kP3;
            p += 4;
            left -= 4;
        }
        for (; left > 0; ++p, --left) h = rotl(h ^ (*p * kP5), 11) * kP1;
        h ^= h >> 33;
        h *= kP2;
        h ^= h >> 29;
        h *= kP3;
        h ^= h >> 32;
        return h;
    }

    uint64_t bytes() const { return total_; }

private:
    static constexpr size_t kStripe = 32;
    static constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull;
    static constexpr uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
    static constexpr uint64_t kP3 = 0x165667B19E3779F9ull;
    static constexpr uint64_t kP4 = 0x85EBCA77C2B2AE63ull;
    static constexpr uint64_t kP5 = 0x27D4EB2F165667C5ull;

    static uint64_t rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
    static uint64_t round(uint64_t acc, uint64_t input) { return rotl(acc + input * kP2, 31) * kP1; }
    static uint64_t load64(const unsigned char* p) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static uint32_t load32(const unsigned char* p) {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    void stripe(const unsigned char* p) {
        for (int i = 0; i < 4; ++i) lane_[i] = round(lane_[i], load64(p + 8 * i));
    }

    uint64_t lane_[4] = {kP1 + kP2, kP2, 0, 0 - kP1};
    unsigned char carry_[kStripe] = {};
    size_t pending_ = 0;
    uint64_t total_ = 0;
};

}  // namespace vqip_bench

#endif
