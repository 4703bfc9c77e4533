#ifndef VQIP_TEST_NET_UTIL_H
#define VQIP_TEST_NET_UTIL_H

#include <dirent.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/TcpSink.h"

namespace vqip_test {

// Bytes that differ from their neighbours and between seeds, so a lost,
// repeated or reordered byte shows in a comparison.
inline std::string pattern(size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// How many bytes the sink holds once `expected` arrived and a grace period
// passed, so that a surplus would show too.
inline size_t settledBytes(const TcpSink& sink, size_t expected,
                           std::chrono::milliseconds grace = std::chrono::milliseconds(60)) {
    sink.waitForBytes(expected);
    std::this_thread::sleep_for(grace);
    return sink.totalBytes();
}

// The number of threads of this process.
inline int threadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

// The number of threads once it is `expected`, or after `limit`: a joined
// thread may still be listed for a moment while the kernel ends it.
inline int settledThreadCount(int expected, std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int count = threadCount();
    while (count != expected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = threadCount();
    }
    return count;
}

}  // namespace vqip_test

#endif
