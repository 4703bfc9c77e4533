// main() of the test binaries that run in a private network namespace: the
// namespace is entered once, before any test (or thread) starts.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/NetNamespace.h"

namespace vqip_test {
namespace detail {
void setPrivateNetwork(bool ready, const std::string& reason);
}
}  // namespace vqip_test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!testing::GTEST_FLAG(list_tests)) {
        std::string why;
        const bool ready = vqip_test::enterPrivateNetwork(why);
        vqip_test::detail::setPrivateNetwork(ready, why);
    }
    return RUN_ALL_TESTS();
}
