#ifndef VQIP_TEST_FAILURE_TEXT_H
#define VQIP_TEST_FAILURE_TEXT_H

#include <exception>
#include <string>

namespace vqip_test {

// The text of what `call` raises, or "(no exception)": lets a test compare
// fixed failure texts in one expectation.
//     EXPECT_EQ(failureText([&] { c.send(nullptr, 5); }), "Non-zero buffer size, ...");
template <class Call>
std::string failureText(Call call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

}  // namespace vqip_test

#endif
