#ifndef VQIP_TEST_MESSAGE_FILE_H
#define VQIP_TEST_MESSAGE_FILE_H

#include <cstdio>
#include <string>

namespace vqip_test {

// Everything written so far to `file` (a std::tmpfile the code under test
// writes its messages to), read back from its start.
//     EXPECT_EQ(fileText(messages), "STATE: +connecting-to-device\n");
inline std::string fileText(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    return text;
}

}  // namespace vqip_test

#endif
