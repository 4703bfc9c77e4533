#ifndef VQIP_BACK_CHANNEL_H
#define VQIP_BACK_CHANNEL_H

#include <chrono>
#include <cstddef>
#include <mutex>

// CUPS's back channel (descriptor 3, a pipe the scheduler runs from the
// backend to the job's filters): what the printer sends during and after the
// job is passed on there, for drivers that read its status and replies
// (cupsBackChannelRead). Without the channel the bytes are dropped.
//
// A filter that does not read must not hold the job: each write waits at most
// `patience` for room, and once that has run out writes drop what does not
// fit at once, until a write goes through whole again. libcups'
// cupsBackChannelWrite is not used because its wait starts again after each
// part written, so a slow reader could hold the printer's connection for
// ever.
//     const bool present = BackChannel::isPresent();   // before any open
//     BackChannel channel(present ? BackChannel::kDescriptor : -1);
//     channel.write(bytes, size);
class BackChannel {
public:
    static constexpr int kDescriptor = 3;

    // Whether descriptor 3 is a pipe or socket open for writing. Ask before
    // the program opens any file of its own: a closed descriptor 3 would be
    // given to the next open.
    static bool isPresent();

    // `fd` -1: no channel, every write is dropped. The descriptor is made
    // non-blocking and not closed here.
    explicit BackChannel(int fd, std::chrono::milliseconds patience = std::chrono::milliseconds(1000));
    BackChannel(const BackChannel&) = delete;
    BackChannel& operator=(const BackChannel&) = delete;

    bool present() const { return fd_ >= 0; }
    // Passes the bytes on, or as many as the filters take in time. Safe from any thread.
    void write(const char* data, std::size_t size);

private:
    const int fd_;
    const std::chrono::milliseconds patience_;
    std::mutex mutex_;
    bool stuck_ = false;
};

#endif
