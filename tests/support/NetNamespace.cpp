/*
 * Gives the process a network of its own, a veth pair d0 and d1 with one IPv4 address each, and
 * waits until both ends run. Apart from that it holds a ready flag and a reason:
 * enterPrivateNetwork only returns its result, and setPrivateNetwork stores what the two getters
 * report.
 */
#include "tests/support/NetNamespace.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vqip_test {
namespace {

bool g_ready = false;
std::string g_reason = "the private network namespace was not set up";

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// getifaddrs lists an interface once per address, so only the IPv4 entries count; d0 and d1 have
// one each, which makes 2 the full number. A failed call counts as 0, and the wait goes on.
int runningVethEnds() {
    int running = 0;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return 0;
    for (const ifaddrs* i = all; i != nullptr; i = i->ifa_next)
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_RUNNING) != 0 &&
            (std::strcmp(i->ifa_name, "d0") == 0 || std::strcmp(i->ifa_name, "d1") == 0))
            ++running;
    freeifaddrs(all);
    return running;
}

// The kernel reports a fresh veth pair's carrier a little after both ends
// are up (link watch); tests that list the running interfaces start after it.
bool bothEndsRunning() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (runningVethEnds() < 2) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

bool enterPrivateNetwork(std::string& why) {
    if (geteuid() != 0) {
        why = "needs root: the test runs in a network namespace of its own";
        return false;
    }
    // Moves only the calling thread; threads and child processes started later inherit the
    // namespace, so this has to come before other threads exist.
    if (unshare(CLONE_NEWNET) != 0) {
        why = "unshare(CLONE_NEWNET) failed";
        return false;
    }
    // Order matters: the pair must exist before it gets addresses, and the multicast route needs
    // d0 up.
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
    if (!bothEndsRunning()) {
        why = "the private network's links did not start running within 5 s";
        return false;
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
