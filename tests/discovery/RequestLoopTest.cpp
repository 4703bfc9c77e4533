// The request loop of one interface against a host on the group, inside the
// test's private network.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ThreadSafeException.h"
#include "discovery/ACommonDiscoveryHandler.h"
#include "tests/discovery/GroupResponder.h"
#include "discovery/SlpV1Support.h"
#include "discovery/TransactionIdCounter.h"
#include "tests/support/NetNamespace.h"

using namespace VQ::SNMP_Printing;
using vqip_test::GroupResponder;
using std::chrono::milliseconds;

namespace {

// Runs the loop in runDiscovery on the test's own thread and compares two records: what LoopProbe
// was handed through the overridden hooks, and what GroupResponder heard on the group. The loop
// calls startHandling, sends requests, passes answers to addResponder and asks keepRunning when a
// wait brings none; a false from either ends it, and stopHandling follows. The probe's counts or
// clock thus decide how long a test lasts. The responder must exist before the loop starts, or the
// first request goes unheard.
IPAddress clientInterface(const char* netmask = "255.255.255.0") {
    IPAddress ip;
    ip.address = ntohl(inet_addr(vqip_test::kClientAddress));
    ip.kind = 1;
    ip.netmask = ntohl(inet_addr(netmask));
    return ip;
}

// A handler that records what the loop hands it and ends the loop after a
// given number of quiet waits or answers.
class LoopProbe : public ACommonDiscoveryHandler {
public:
    // The call that brings a count to 0 is the one that says stop: with quietWaits 6, five calls
    // return true and the sixth ends the loop.
    LoopProbe(const IPAddress& address, int quietWaits, int answers)
        : ACommonDiscoveryHandler(address), quietWaitsLeft(quietWaits), answersLeft(answers) {}

    bool addResponder(ResponderInfo& info) override {
        // Thrown before anything is recorded, so a failing answer leaves responders and the counts
        // as they were.
        if (failAnswers) throw ThreadSafeException("the handler failed");
        std::lock_guard<std::mutex> lock(mutex);
        responders.push_back(info);
        // Lets a test tell whether keepRunning was asked again after the last answer.
        keepRunningCallsAtLastAnswer = keepRunningCalls;
        return --answersLeft > 0;
    }
    bool keepRunning() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++keepRunningCalls;
        return --quietWaitsLeft > 0;
    }
    void startHandling() override {
        // Counted before the throw, so a start that fails is still seen as tried.
        ++starts;
        if (failStart) throw ThreadSafeException("the hook failed");
    }
    void stopHandling() override { ++stops; }

    std::mutex mutex;
    int quietWaitsLeft;
    int answersLeft;
    std::vector<ResponderInfo> responders;
    int keepRunningCalls = 0;
    // Stays at -1 until an answer comes, which keeps "no answer" apart from "answered before any
    // question", which is 0.
    int keepRunningCallsAtLastAnswer = -1;
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    bool failStart = false;
    bool failAnswers = false;
};

// Builds the request expected for an id with the same codec, so that a heard datagram can be
// compared byte for byte.
std::string requestBytes(uint16_t xid) {
    SlpV1Support codec;
    unsigned char buffer[64];
    uint32_t length = 0;
    codec.encodeAttribRequest("x-vqnp-discover", xid, buffer, sizeof buffer, length);
    return std::string(reinterpret_cast<const char*>(buffer), length);
}

// The id sits in bytes 10 and 11, high byte first: 0x12 and 0x34 give 0x1234. The casts keep a
// byte of 0x80 or more from turning negative where char is signed. The request must have at least
// 12 bytes.
uint16_t xidOf(const std::string& request) {
    return static_cast<uint16_t>((static_cast<unsigned char>(request[10]) << 8) |
                                 static_cast<unsigned char>(request[11]));
}

TEST(RequestLoop, QuietNetworkGetsANewRequestEveryHalfSecondWithTheNextId) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    GroupResponder responder;
    ASSERT_TRUE(responder.ok()) << responder.failure();
    const IPAddress address = clientInterface();
    LoopProbe probe(address, 6, 1);
    EXPECT_TRUE(probe.runDiscovery());
    EXPECT_EQ(probe.starts, 1);
    EXPECT_EQ(probe.stops, 1);
    EXPECT_EQ(probe.keepRunningCalls, 6);

    // keepRunning said no at its sixth call: no seventh request follows.
    std::this_thread::sleep_for(milliseconds(700));
    const auto heard = responder.requests();
    ASSERT_EQ(heard.size(), 6u);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(heard[i].senderAddress, vqip_test::kClientAddress);
        // The id is read from the datagram and everything is encoded anew around it, so this
        // checks all the other bytes; the order of ids is checked below.
        EXPECT_EQ(heard[i].bytes, requestBytes(xidOf(heard[i].bytes)));
        if (i == 0) continue;
        // Asks the counter for the successor instead of adding 1, so the test follows the
        // counter's own rule.
        EXPECT_EQ(xidOf(heard[i].bytes), TransactionIdCounter::advance(xidOf(heard[i - 1].bytes)));
        EXPECT_EQ(heard[i].senderPort, heard[0].senderPort) << "one channel for the whole loop";
        const auto gap = heard[i].when - heard[i - 1].when;
        // Half a second is the aim; the bounds leave room for timers and scheduling on a busy
        // machine.
        EXPECT_GE(gap, milliseconds(400));
        EXPECT_LT(gap, milliseconds(1000));
    }
}

TEST(RequestLoop, EveryAnswerIsHandedOnWithOnlyItsSender) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    GroupResponder responder;
    ASSERT_TRUE(responder.ok()) << responder.failure();
    responder.answerWith(std::string("not SLP at all"));
    const IPAddress address = clientInterface();
    // A hundred quiet waits are out of reach here, so the third answer is what ends the loop.
    LoopProbe probe(address, 100, 3);
    EXPECT_TRUE(probe.runDiscovery());

    // The same host answering three requests is passed on three times; the
    // third addResponder said no and the loop ended at once.
    ASSERT_EQ(probe.responders.size(), 3u);
    for (const ResponderInfo& info : probe.responders) {
        EXPECT_EQ(info.address, vqip_test::kPrinterAddress);
        // The reply was not SLP, yet it counts as an answer: the sender's address is taken and the
        // text fields stay empty.
        EXPECT_TRUE(info.serviceURL.empty());
        EXPECT_TRUE(info.attributes.empty());
    }
    // Equal counts mean that keepRunning was not asked again once the third answer had said stop.
    EXPECT_EQ(probe.keepRunningCalls, probe.keepRunningCallsAtLastAnswer);
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_EQ(responder.requests().size(), 3u);
    EXPECT_EQ(probe.stops, 1);
}

TEST(RequestLoop, AnAnswerFromBeyondTheInterfacesNetworkIsNotHandedOn) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    GroupResponder responder;
    ASSERT_TRUE(responder.ok()) << responder.failure();
    responder.answerWith(std::string("x"));
    struct Case {
        const char* netmask;
        bool handedOn;
    } cases[] = {{"255.255.255.252", true}, {"255.255.255.255", false}, {"255.255.255.254", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.netmask);
        const IPAddress address = clientInterface(c.netmask);
        // One answer ends the case that is handed on; where answers are dropped, the fourth
        // question to keepRunning does.
        LoopProbe probe(address, 4, 1);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(probe.runDiscovery());
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(probe.responders.size(), c.handedOn ? 1u : 0u);
        const std::string line = std::string("DEBUG: Discovery on ") + vqip_test::kClientAddress + " does not ask " +
                                 vqip_test::kPrinterAddress + ": it is not on that interface's network\n";
        if (c.handedOn) {
            EXPECT_EQ(messages, "");
        } else {
            // How often the note appears is left open. The loop below steps by one line's length,
            // so the text must be whole copies of that line and nothing else.
            EXPECT_NE(messages, "");
            for (std::size_t at = 0; at < messages.size(); at += line.size())
                EXPECT_EQ(messages.compare(at, line.size(), line), 0) << messages;
        }
    }
}

TEST(RequestLoop, AnEmptyDatagramIsNoAnswer) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    GroupResponder responder;
    ASSERT_TRUE(responder.ok()) << responder.failure();
    responder.answerWith(std::string());
    const IPAddress address = clientInterface();
    // Each request brings an empty datagram and then a quiet wait up to the
    // next request: two questions to keepRunning per request.
    LoopProbe probe(address, 6, 1);
    EXPECT_TRUE(probe.runDiscovery());
    EXPECT_TRUE(probe.responders.empty());
    // Six questions at two per request make three requests.
    EXPECT_EQ(responder.requests().size(), 3u);
}

// Says stop once a given time has passed since the loop began.
class TimedProbe : public LoopProbe {
public:
    // The huge counts put the base class's limits out of reach, so only the clock ends the loop.
    // Time runs from construction, so the probe should be made just before runDiscovery.
    TimedProbe(const IPAddress& address, milliseconds runFor)
        : LoopProbe(address, 1 << 30, 1 << 30), end(std::chrono::steady_clock::now() + runFor) {}
    bool keepRunning() override {
        // Called for its record only; the answer it returns is dropped in favour of the clock.
        LoopProbe::keepRunning();
        return std::chrono::steady_clock::now() < end;
    }
    bool addResponder(ResponderInfo& info) override {
        LoopProbe::addResponder(info);
        return std::chrono::steady_clock::now() < end;
    }
    const std::chrono::steady_clock::time_point end;
};

TEST(RequestLoop, AStreamOfDatagramsHoldsBackNeitherRequestsNorTheStop) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    // Empty datagrams lead to keepRunning and others to addResponder, so both ways out of the loop
    // are tried under load.
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty datagrams" : "answers");
        GroupResponder responder;
        ASSERT_TRUE(responder.ok()) << responder.failure();
        const IPAddress address = clientInterface();
        // The end falls between the request at 1.0 s and the one due at 1.5 s, which keeps the
        // expected count of three clear of timing noise.
        TimedProbe probe(address, milliseconds(1200));
        std::atomic<bool> done{false};
        // Every 20 ms a datagram to the loop's port, once its first request
        // shows which port that is.
        std::thread flood([&] {
            // Gives up after two seconds without a request, so the join below cannot hang on a
            // loop that never sent.
            if (!responder.waitForRequests(1, std::chrono::seconds(2))) return;
            const uint16_t port = responder.requests()[0].senderPort;
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            inet_pton(AF_INET, vqip_test::kClientAddress, &to.sin_addr);
            while (!done) {
                // Length 0 sends a datagram without content, although a buffer is passed.
                sendto(fd, "x", empty ? 0 : 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                std::this_thread::sleep_for(milliseconds(20));
            }
            close(fd);
        });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(probe.runDiscovery());
        const auto took = std::chrono::steady_clock::now() - started;
        // Must be set before the join, as the sending thread runs until it sees it.
        done = true;
        flood.join();
        // The run time of 1.2 s plus 200 ms of slack; with a datagram every 20 ms the loop has
        // frequent occasions to look at the clock.
        EXPECT_LT(took, milliseconds(1400)) << "the loop ran on past its stop";
        // Requests at 0, 0.5 and 1.0 s, by the clock.
        EXPECT_EQ(responder.requests().size(), 3u);
        EXPECT_EQ(probe.responders.empty(), empty);
    }
}

// Changes the private network for one test and puts it back afterwards.
class RouteRemoved {
public:
    // Remembers whether the command succeeded, so the destructor adds back only a route that was
    // really taken away.
    RouteRemoved() { removed = std::system("ip route del 224.0.0.0/4 dev d0 >/dev/null 2>&1") == 0; }
    ~RouteRemoved() {
        if (removed) (void)!std::system("ip route add 224.0.0.0/4 dev d0 >/dev/null 2>&1");
    }
    bool removed = false;
};

TEST(RequestLoop, FailuresLeaveTheLoopAfterTheEndHook) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    GroupResponder responder;
    ASSERT_TRUE(responder.ok()) << responder.failure();
    responder.answerWith(std::string("x"));
    const IPAddress address = clientInterface();
    {
        SCOPED_TRACE("group not reachable from the interface");
        // Bound to this block, so the route is back before the next ones need it, even if an
        // assertion leaves early.
        RouteRemoved change;
        ASSERT_TRUE(change.removed);
        LoopProbe probe(address, 100, 100);
        try {
            probe.runDiscovery();
            ADD_FAILURE() << "the loop ran without a route to the group";
        } catch (const HostNotAvailableException& e) {
            EXPECT_STREQ(e.what(), "233.252.0.60 is not available");
        }
        EXPECT_EQ(probe.starts, 1);
        // The start hook had run, so the end hook must run as well before the exception reaches
        // the caller.
        EXPECT_EQ(probe.stops, 1);
        EXPECT_TRUE(responder.requests().empty());
    }
    {
        SCOPED_TRACE("the handler fails on an answer");
        LoopProbe probe(address, 100, 100);
        probe.failAnswers = true;
        EXPECT_THROW(probe.runDiscovery(), ThreadSafeException);
        EXPECT_EQ(probe.stops, 1);
        // The responder keeps its list across the blocks; the first one sent nothing, so the
        // single request is this block's.
        EXPECT_EQ(responder.requests().size(), 1u);
    }
    {
        SCOPED_TRACE("the start hook fails");
        const std::size_t before = responder.requests().size();
        LoopProbe probe(address, 100, 100);
        probe.failStart = true;
        EXPECT_THROW(probe.runDiscovery(), ThreadSafeException);
        EXPECT_EQ(probe.stops, 0) << "the end hook ran without a start";
        // Time for a request sent by mistake to arrive before the count is compared.
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_EQ(responder.requests().size(), before);
    }
}

}  // namespace
