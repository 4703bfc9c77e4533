// The scheduler's lines: whatever the text, one line of at most 2047 bytes
// with the given prefix, cut between characters, written whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/SchedulerLines.h"
#include "foundation/Utf8Text.h"

namespace {

// Each control byte, DEL included, becomes one space, so text after a newline cannot pass as a
// line of its own, while the bytes of UTF-8 characters stay as they are. The NUL case gives its
// length because a plain literal would end there, and the escape case is split because the letters
// d and e would be read as part of the hex number.
TEST(SchedulerLines, ControlBytesBecomeSpacesAndTheLineEndsOnce) {
    const struct {
        std::string text;
        std::string line;
    } cases[] = {
        {"plain", "INFO: plain\n"},
        {"a\nSTATE: +paused", "INFO: a STATE: +paused\n"},
        {std::string("nul\0in", 6), "INFO: nul in\n"},
        {"cr\rtab\tesc\x1b" "del\x7f", "INFO: cr tab esc del \n"},
        {"\xc3\xa9t\xc3\xa9", "INFO: \xc3\xa9t\xc3\xa9\n"},
        {"", "INFO: \n"},
    };
    for (const auto& c : cases) EXPECT_EQ(SchedulerLines::format("INFO: ", c.text), c.line) << c.text;
}

TEST(SchedulerLines, ALongTextIsCutSoTheWholeLineFitsAndNoTailBecomesALine) {
    for (const std::string& tail : {std::string("STATE: +paused "), std::string("PPD: cupsIPPSupplies=False")}) {
        // The filler makes each text 2000 bytes long with the tail at its very end.
        const std::string text = std::string(2000 - tail.size(), 'x') + tail;
        for (const char* prefix : {"ATTR: marker-names=", "WARNING: ", ""}) {
            const std::string line = SchedulerLines::format(prefix, text);
            EXPECT_LE(line.size(), SchedulerLines::kMaxLine) << prefix;
            // The first newline found must be the last byte, which rules out a second line.
            EXPECT_EQ(line.find('\n'), line.size() - 1) << prefix;
            EXPECT_EQ(line.rfind(prefix, 0), 0u);
        }
    }
    // The prefix takes 6 bytes and the newline 1, so 2040 of the 5000 bytes remain in a line of
    // 2047.
    const std::string exact = SchedulerLines::format("INFO: ", std::string(5000, 'y'));
    EXPECT_EQ(exact.size(), SchedulerLines::kMaxLine) << "cut at the limit itself";
}

TEST(SchedulerLines, TheCutNeverSplitsACharacter) {
    // Characters of 2, 3 and 4 bytes, shifted so the limit falls at each byte of one.
    for (const std::string& character : {std::string("\xc3\xa9"), std::string("\xe2\x82\xac"),
                                          std::string("\xf0\x9f\x96\xa8")}) {
        // After prefix and newline 2040 bytes are left for text. With four-byte characters and
        // shift 1, 509 of them fit, giving 2037 bytes of text and a line of 2044.
        for (std::size_t shift = 0; shift < 4; ++shift) {
            std::string text(shift, 'a');
            while (text.size() < 3000) text += character;
            const std::string line = SchedulerLines::format("INFO: ", text);
            EXPECT_LE(line.size(), SchedulerLines::kMaxLine);
            // Dropping a split character costs at most its size less one byte; a shorter line
            // would mean that a whole character was lost.
            EXPECT_GT(line.size(), SchedulerLines::kMaxLine - character.size());
            EXPECT_TRUE(isValidUTF8(line)) << character.size() << " bytes, shift " << shift;
        }
    }
}

TEST(SchedulerLines, LinesFromSeveralThreadsArriveWhole) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE* out = fdopen(fds[1], "w");
    ASSERT_NE(out, nullptr);
    std::string received;
    // The reader must run alongside the writers: they send about 1.5 MB, more than a pipe holds by
    // default, and would block for good without it.
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
    });
    const std::string text(1900, 'z');
    std::vector<std::thread> writers;
    for (char id : {'a', 'b', 'c', 'd'}) {
        writers.emplace_back([&, id] {
            // Each thread has its own SchedulerLines, so lines can stay whole only through what
            // the objects share, the stream.
            const SchedulerLines lines(out);
            for (int i = 0; i < 200; ++i) lines.write("DEBUG: ", std::string(1, id) + text);
        });
    }
    for (std::thread& t : writers) t.join();
    // Closing the write end lets read() return 0. Joining the reader before this would wait
    // forever.
    std::fclose(out);
    reader.join();
    std::size_t count = 0;
    for (std::size_t at = 0; at < received.size(); ++count) {
        const std::size_t end = received.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = received.substr(at, end - at);
        // That is 7 bytes of prefix, 1 of thread letter and 1900 of text: 1908 without the
        // newline.
        ASSERT_EQ(line.size(), 7 + 1 + text.size()) << "line " << count << " was mixed with another";
        EXPECT_EQ(line.substr(8), text);
        at = end + 1;
    }
    EXPECT_EQ(count, 800u);
}

}  // namespace
