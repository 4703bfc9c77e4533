#ifndef VQIP_TEST_NET_NAMESPACE_H
#define VQIP_TEST_NET_NAMESPACE_H

#include <gtest/gtest.h>

#include <string>

namespace vqip_test {

// The private network a NETNS test binary runs in: a network namespace of the
// process's own with loopback up and a veth pair whose two ends carry these
// addresses (this kernel has no dummy links), plus a multicast route on d0.
// Nothing in it can reach the machine's real network.
inline constexpr const char* kClientAddress = "10.99.0.1";   // on d0
inline constexpr const char* kPrinterAddress = "10.99.0.2";  // on d1
inline constexpr const char* kClientInterface = "d0";
inline constexpr const char* kPrinterInterface = "d1";

// Enters the namespace; call before any thread exists. False, with the reason,
// when it cannot be made (not root, no iproute2).
bool enterPrivateNetwork(std::string& why);

bool privateNetworkReady();
const std::string& privateNetworkReason();

}  // namespace vqip_test

// Skips the current test, with the reason, unless it runs in the private network.
#define VQIP_REQUIRE_PRIVATE_NETWORK()                                       \
    do {                                                                     \
        if (!::vqip_test::privateNetworkReady())                             \
            GTEST_SKIP() << ::vqip_test::privateNetworkReason();             \
    } while (0)

#endif
