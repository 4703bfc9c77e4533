// Interface list and reachability inside the test's own network namespace
// (10.99.0.1 on d0, 10.99.0.2 on d1, no default route).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/SocketConnection.h"
#include "net/TaverinConnection.h"
#include "foundation/ThreadSafeException.h"
#include "net/linux/SocketSupport.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TcpSink.h"

using namespace VQ::SNMP_Printing;
using testing::ElementsAreArray;
using testing::UnorderedElementsAre;

namespace {

std::vector<std::string> listedTexts() {
    std::vector<IPAddress> list;
    EXPECT_TRUE(CopyIPAddressListSCF(list));
    std::vector<std::string> texts;
    for (const IPAddress& ip : list) {
        EXPECT_EQ(ip.kind, 1);
        std::ostringstream out;
        out << ip;
        texts.push_back(out.str());
    }
    return texts;
}

// Waits at most 5 s until the interface's IFF_RUNNING flag, as getifaddrs
// reports it, is `running`.
bool eventuallyRunning(const std::string& name, bool running) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        bool now = false;
        ifaddrs* all = nullptr;
        if (getifaddrs(&all) == 0) {
            for (const ifaddrs* i = all; i != nullptr; i = i->ifa_next)
                if (name == i->ifa_name && (i->ifa_flags & IFF_RUNNING) != 0) now = true;
            freeifaddrs(all);
        }
        if (now == running) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Changes the namespace's links and addresses for one test and undoes them, in
// reverse order, when it goes out of scope.

class NetworkChange {
public:
    ~NetworkChange() {
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) run(*it);
    }
    bool apply(const std::string& command, const std::string& undo) {
        if (!run(command)) return false;
        undo_.push_back(undo);
        return true;
    }

private:
    static bool run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    std::vector<std::string> undo_;
};

}  // namespace

TEST(InterfaceList, ExactlyTheRunningInterfacesAndNeverLoopback) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    EXPECT_THAT(listedTexts(), UnorderedElementsAre("10.99.0.1", "10.99.0.2"));
}

TEST(InterfaceList, EveryAddressOfEachInterfaceInSystemOrderWithoutDeduplication) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    NetworkChange change;
    // A second address on d0, the address of d0 again on d1, and an interface
    // that is up but has no carrier (its veth peer is down), so is not running.
    ASSERT_TRUE(change.apply("ip addr add 10.0.1.5/24 dev d0", "ip addr del 10.0.1.5/24 dev d0"));
    ASSERT_TRUE(change.apply("ip addr add 10.99.0.1/32 dev d1", "ip addr del 10.99.0.1/32 dev d1"));
    ASSERT_TRUE(change.apply("ip link add d2 type veth peer name d3", "ip link del d2"));
    ASSERT_TRUE(change.apply("ip addr add 10.98.0.1/24 dev d2", "true"));
    ASSERT_TRUE(change.apply("ip link set d2 up", "true"));

    // The system reports interfaces by index, each with its addresses in the order added.
    std::vector<std::string> d0 = {"10.99.0.1", "10.0.1.5"};
    std::vector<std::string> d1 = {"10.99.0.2", "10.99.0.1"};
    std::vector<std::string> expected;
    const bool d0First = if_nametoindex("d0") < if_nametoindex("d1");
    for (const auto* part : d0First ? std::vector<std::vector<std::string>*>{&d0, &d1}
                                    : std::vector<std::vector<std::string>*>{&d1, &d0})
        expected.insert(expected.end(), part->begin(), part->end());
    EXPECT_THAT(listedTexts(), ElementsAreArray(expected));

    std::vector<IPAddress> list;
    ASSERT_TRUE(CopyIPAddressListSCF(list));
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const IPAddress& ip) { return ip.address == 0x0A000105u; }));
    // Each address with its own network's mask.
    for (const IPAddress& ip : list) {
        const bool host = ip.address == 0x0A630001u && ip.netmask == 0xFFFFFFFFu;
        EXPECT_TRUE(host || ip.netmask == 0xFFFFFF00u) << ip << " mask " << std::hex << ip.netmask;
    }
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const IPAddress& ip) { return ip.netmask == 0xFFFFFFFFu; }), 1)
        << "10.99.0.1/32 on d1";
}

TEST(InterfaceList, AnAddressIsOnTheNetworkOfItsMask) {
    IPAddress ip{0x0A630001u, 1, 0xFFFFFF00u};
    EXPECT_TRUE(isOnNetworkOf(ip, 0x0A630002u));
    EXPECT_TRUE(isOnNetworkOf(ip, 0x0A6300FFu));
    EXPECT_FALSE(isOnNetworkOf(ip, 0x0A630102u));
    EXPECT_FALSE(isOnNetworkOf(ip, 0x0B630002u));
    ip.netmask = 0xFFFFFFFFu;
    EXPECT_TRUE(isOnNetworkOf(ip, 0x0A630001u));
    EXPECT_FALSE(isOnNetworkOf(ip, 0x0A630002u));
}

TEST(InterfaceList, NoRunningInterfaceIsSuccessWithAnEmptyList) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    // The kernel passes link changes on to an interface's state a little
    // later (link watch): let the fresh namespace settle first, then wait for
    // the change to arrive.
    ASSERT_TRUE(eventuallyRunning("d0", true));
    NetworkChange change;
    // A veth end that goes down takes its peer's carrier with it.
    ASSERT_TRUE(change.apply("ip link set d1 down", "ip link set d1 up"));
    ASSERT_TRUE(eventuallyRunning("d0", false));
    std::vector<IPAddress> list(3);
    EXPECT_TRUE(CopyIPAddressListSCF(list));
    EXPECT_TRUE(list.empty());
}

TEST(Reachability, RoutedUnroutedAndBroadcastInThePrivateNetwork) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    const struct {
        const char* host;
        bool byAddress;
        bool byName;
    } cases[] = {
        {"10.99.0.2", true, true},
        {"10.99.0.77", true, true},     // on a connected network: no connection needed first
        {"192.0.2.7", false, false},    // no route in this namespace
        {"255.255.255.255", false, false},
        {"localhost", false, true},
        {"no-such-printer.invalid", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isReachableByAddress(c.host), c.byAddress) << c.host;
        EXPECT_EQ(isReachableByName(c.host), c.byName) << c.host;
    }
}

TEST(Reachability, ConnectToAnUnroutedHostIsNotAvailableAndStaysClosed) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    TaverinConnection connection;
    try {
        connection.connect("192.0.2.7", 9100);
        FAIL() << "connected to an unrouted host";
    } catch (const HostNotAvailableException& e) {
        EXPECT_STREQ(e.what(), "192.0.2.7 is not available");
    }
    EXPECT_FALSE(connection.isConnected());
}

TEST(Reachability, AJobReachesAPrinterOnAnotherInterface) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    vqip_test::TcpSink::Options options;
    options.address = vqip_test::kPrinterAddress;
    vqip_test::TcpSink printer(options);
    const std::string job = vqip_test::pattern(50000, 7);
    TaverinConnection connection;
    connection.connect(vqip_test::kPrinterAddress, printer.port());
    for (size_t at = 0; at < job.size(); at += 8192) {
        const size_t n = std::min<size_t>(8192, job.size() - at);
        connection.send(job.data() + at, static_cast<uint32_t>(n));
    }
    connection.close(false);
    ASSERT_TRUE(printer.waitForClose(0));
    EXPECT_EQ(printer.received(0), job);
}
