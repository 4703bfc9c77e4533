#include "support/NetNamespace.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>

namespace vqip_test {
namespace {

bool g_ready = false;
std::string g_reason = "the private network namespace was not set up";

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

bool enterPrivateNetwork(std::string& why) {
    if (geteuid() != 0) {
        why = "needs root: the test runs in a network namespace of its own";
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        why = "unshare(CLONE_NEWNET) failed";
        return false;
    }
    const char* steps[] = {
        "ip link set lo up",
        "ip link add d0 type veth peer name d1",
        "ip addr add 10.99.0.1/24 dev d0",
        "ip addr add 10.99.0.2/24 dev d1",
        "ip link set d0 up",
        "ip link set d1 up",
        "ip route add 224.0.0.0/4 dev d0",
    };
    for (const char* step : steps) {
        if (!run(step)) {
            why = std::string("could not set up the private network: ") + step;
            return false;
        }
    }
    return true;
}

bool privateNetworkReady() { return g_ready; }
const std::string& privateNetworkReason() { return g_reason; }

namespace detail {
void setPrivateNetwork(bool ready, const std::string& reason) {
    g_ready = ready;
    g_reason = reason;
}
}  // namespace detail

}  // namespace vqip_test
