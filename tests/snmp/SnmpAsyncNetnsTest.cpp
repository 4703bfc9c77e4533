// NetSnmpAsyncSession in the test's private network: many hosts asked at
// once through one socket, answers only from the asked host's address and
// port, and silent hosts that time out together instead of one by one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "snmp/NetSnmpAsyncSession.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/SnmpAgent.h"

using VQ::SNMP_Printing::NetSnmpAsyncSession;
using VQ::SNMP_Printing::SnmpAnswer;
using vqip_test::SnmpAgent;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Both are scalars of the system group, so their names end in instance 0. The agent started in
// SetUp answers them from its configured name and location.
const char kSysName[] = "1.3.6.1.2.1.1.5.0";
const char kSysLocation[] = "1.3.6.1.2.1.1.6.0";

// Returns a UDP socket bound to the address, or -1 with nothing left open. With port 0 the kernel
// picks a free port, which portOf reads back. The caller owns the descriptor and has to close it.
int boundSocket(const char* address, uint16_t port = 0) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    inet_pton(AF_INET, address, &at.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// Reads the port from the kernel, because sockets bound with port 0 learn their number only at
// bind. The result is in host byte order, ready to pass to get().
uint16_t portOf(int fd) {
    sockaddr_in at{};
    socklen_t length = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    return ntohs(at.sin_port);
}

// Stands before an agent at 10.99.0.2 and hands each of its answers back
// from a socket that is not the one asked (another port), and then, when
// told to, from the right one as well.
class ForgingRelay {
public:
    // The three sockets share one address and differ only in their kernel-chosen ports. The thread
    // starts in the last initialiser and uses all the other members at once.
    ForgingRelay(uint16_t agentPort, bool alsoTheTrueAnswer)
        : listener_(boundSocket(vqip_test::kPrinterAddress)),
          forger_(boundSocket(vqip_test::kPrinterAddress)),
          upstream_(boundSocket(vqip_test::kPrinterAddress)),
          agentPort_(agentPort),
          alsoTrue_(alsoTheTrueAnswer),
          thread_([this] { run(); }) {}
    // The join has to come before the closes, or run() could still poll or send on a closed
    // descriptor. It may wait for a question in progress: up to 1 s for the agent plus the 100 ms
    // pause.
    ~ForgingRelay() {
        stopping_ = true;
        thread_.join();
        for (int fd : {listener_, forger_, upstream_}) close(fd);
    }
    uint16_t port() const { return portOf(listener_); }

private:
    // Handles one question at a time: takes it on listener_, passes it on through upstream_, and
    // sends the agent's reply to the client unchanged. A repeated question is relayed afresh like
    // any other.
    void run() {
        unsigned char buffer[4096];
        while (!stopping_) {
            pollfd ready{listener_, POLLIN, 0};
            // The 50 ms limit brings the loop back to look at stopping_ even when no question
            // comes.
            if (poll(&ready, 1, 50) <= 0) continue;
            sockaddr_in client{};
            socklen_t length = sizeof client;
            const ssize_t n = recvfrom(listener_, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&client), &length);
            if (n <= 0) continue;
            sockaddr_in agent{};
            agent.sin_family = AF_INET;
            agent.sin_port = htons(agentPort_);
            inet_pton(AF_INET, vqip_test::kPrinterAddress, &agent.sin_addr);
            // Sent from upstream_, so the agent replies to the relay and not straight to the
            // client.
            sendto(upstream_, buffer, static_cast<size_t>(n), 0,
                   reinterpret_cast<sockaddr*>(&agent), sizeof agent);
            pollfd answer{upstream_, POLLIN, 0};
            // If the agent stays silent for a second, this question is dropped and the relay
            // listens again.
            if (poll(&answer, 1, 1000) <= 0) continue;
            const ssize_t m = recv(upstream_, buffer, sizeof buffer, 0);
            if (m <= 0) continue;
            const auto* to = reinterpret_cast<sockaddr*>(&client);
            // The bytes and the IP address are those of a true answer; only the source port
            // differs. The request id therefore matches, and the port is all that tells the two
            // apart.
            sendto(forger_, buffer, static_cast<size_t>(m), 0, to, length);
            if (!alsoTrue_) continue;
            // The pause lets the forged answer arrive well ahead, so the session has to pass over
            // it and go on waiting.
            std::this_thread::sleep_for(milliseconds(100));
            // listener_ holds the port the client asked, so this copy comes from the right place.
            sendto(listener_, buffer, static_cast<size_t>(m), 0, to, length);
        }
    }

    int listener_, forger_, upstream_;
    uint16_t agentPort_;
    bool alsoTrue_;
    // Members are initialised in the order of declaration: this flag has to stand before thread_,
    // and thread_ last, since run() reads the flag as soon as it starts.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class SnmpAsyncNetnsTest : public testing::Test {
protected:
    // Each test gets a fresh fixture and so its own agent. The name and location set here are the
    // texts that SeveralVariablesInOneQuestion expects back.
    void SetUp() override {
        VQIP_REQUIRE_PRIVATE_NETWORK();
        VQIP_REQUIRE_SNMP_AGENT();
        SnmpAgent::Options options;
        options.address = vqip_test::kPrinterAddress;
        options.sysName = "veth-printer";
        options.extraConfiguration = {"sysLocation room 7"};
        agent_.reset(new SnmpAgent(options));
    }

    // Runs the session until nothing is pending or `limit` has passed.
    static void runUntilDone(NetSnmpAsyncSession& session, milliseconds limit) {
        // A steady clock keeps the limit unaffected by changes to the system time.
        const auto end = Clock::now() + limit;
        while (session.pending() > 0 && Clock::now() < end) session.runOnce(milliseconds(20));
        // One more pass without waiting, made whether the loop ended by an empty session or by the
        // limit.
        session.runOnce(milliseconds(0));
    }

    std::unique_ptr<SnmpAgent> agent_;
};

TEST_F(SnmpAsyncNetnsTest, SeveralVariablesInOneQuestion) {
    NetSnmpAsyncSession session(vqip_test::kClientAddress, 0, "vortex");
    SnmpAnswer got;
    int calls = 0;
    session.get(vqip_test::kPrinterAddress, agent_->port(), {kSysName, kSysLocation},
                [&](const SnmpAnswer& a) { got = a, ++calls; });
    // pending() counts questions, not variables: two OIDs in one get() make one.
    EXPECT_EQ(session.pending(), 1u);
    runUntilDone(session, milliseconds(3000));
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(got.answered) << got.error;
    // Stops the test before the indexing below if a value is absent. The values are expected in
    // the order in which the OIDs were asked.
    ASSERT_EQ(got.values.size(), 2u);
    EXPECT_EQ(got.values[0].text, "veth-printer");
    EXPECT_EQ(got.values[1].text, "room 7");
    EXPECT_TRUE(got.values[0].octetString);
}

TEST_F(SnmpAsyncNetnsTest, SilentHostsTimeOutTogetherWhileTheAgentAnswers) {
    // Ten ports where nobody answers, asked at once with the agent: the
    // agent's answer comes at once and the ten end together after the
    // retries (5 s), not one after another.
    std::vector<int> silent;
    // The sockets are bound but not read, so questions arrive and stay unanswered. With no socket
    // on the port, the kernel would reply with an ICMP port unreachable instead of silence.
    for (int i = 0; i < 10; ++i) silent.push_back(boundSocket(vqip_test::kPrinterAddress));
    NetSnmpAsyncSession session(vqip_test::kClientAddress, 0, "vortex");
    std::vector<SnmpAnswer> timedOut;
    Clock::duration agentAnswered{};
    const auto start = Clock::now();
    for (int fd : silent) {
        session.get(vqip_test::kPrinterAddress, portOf(fd), {kSysName},
                    [&](const SnmpAnswer& a) { timedOut.push_back(a); });
    }
    // Asked last, behind the ten silent ones, so a prompt answer shows that the earlier questions
    // do not hold up later ones.
    session.get(vqip_test::kPrinterAddress, agent_->port(), {kSysName},
                [&](const SnmpAnswer& a) {
                    EXPECT_TRUE(a.answered) << a.error;
                    agentAnswered = Clock::now() - start;
                });
    // The limit lies above the 6.5 s bound checked below, yet far under the 50 s that ten timeouts
    // of 5 s in a row would need.
    runUntilDone(session, milliseconds(9000));
    const auto all = Clock::now() - start;
    EXPECT_LT(agentAnswered, milliseconds(500));
    ASSERT_EQ(timedOut.size(), 10u);
    for (const SnmpAnswer& a : timedOut) {
        EXPECT_FALSE(a.answered);
        EXPECT_TRUE(a.timedOut);
        EXPECT_EQ(a.error, "Timeout");
    }
    // The lower bound shows that the retries were waited out, the upper one that the ten waits
    // overlapped.
    EXPECT_GE(all, milliseconds(4500));
    EXPECT_LT(all, milliseconds(6500));
    for (int fd : silent) close(fd);
}

TEST_F(SnmpAsyncNetnsTest, AnAnswerFromAnotherPortIsNotTaken) {
    {
        SCOPED_TRACE("only the forged answer: the question times out");
        ForgingRelay relay(agent_->port(), false);
        NetSnmpAsyncSession session(vqip_test::kClientAddress, 0, "vortex");
        SnmpAnswer got;
        session.get(vqip_test::kPrinterAddress, relay.port(), {kSysName},
                    [&](const SnmpAnswer& a) { got = a; });
        // Leaves room for the full 5 s of retries, each of which the relay may answer from the
        // wrong port again.
        runUntilDone(session, milliseconds(8000));
        EXPECT_FALSE(got.answered);
        EXPECT_TRUE(got.timedOut);
    }
    {
        SCOPED_TRACE("the forged answer first, then the true one: the true one counts");
        ForgingRelay relay(agent_->port(), true);
        NetSnmpAsyncSession session(vqip_test::kClientAddress, 0, "vortex");
        SnmpAnswer got;
        const auto start = Clock::now();
        session.get(vqip_test::kPrinterAddress, relay.port(), {kSysName},
                    [&](const SnmpAnswer& a) { got = a; });
        runUntilDone(session, milliseconds(8000));
        EXPECT_TRUE(got.answered) << got.error;
        // Includes the relay's 100 ms pause and stays far from the 5 s timeout, so the true answer
        // ended the wait.
        EXPECT_LT(Clock::now() - start, milliseconds(900));
    }
}

TEST_F(SnmpAsyncNetnsTest, BadQuestionsAndCancelling) {
    NetSnmpAsyncSession session(vqip_test::kClientAddress, 0, "vortex");
    std::vector<std::string> errors;
    // The top-level domain .invalid is reserved and does not resolve, so this fails on the
    // destination. The next question has a good destination and fails on its OID text.
    session.get("no-such-printer.invalid", 161, {kSysName},
                [&](const SnmpAnswer& a) { errors.push_back(a.error); });
    session.get(vqip_test::kPrinterAddress, agent_->port(), {"abc"},
                [&](const SnmpAnswer& a) { errors.push_back(a.error); });
    // Unsent questions still await their handlers: a loop that runs while
    // anything is pending must not skip them.
    EXPECT_EQ(session.pending(), 2u);
    // Both errors are handed out by this one pass, in the order asked, and not from inside get().
    session.runOnce(milliseconds(0));
    EXPECT_EQ(errors, (std::vector<std::string>{"Invalid destination", "Invalid OID"}));
    EXPECT_EQ(session.pending(), 0u);

    bool called = false;
    session.get(vqip_test::kPrinterAddress, agent_->port(), {kSysName},
                [&](const SnmpAnswer&) { called = true; });
    session.cancelAll();
    EXPECT_EQ(session.pending(), 0u);
    // Ten passes of up to 20 ms give the agent's answer time to arrive; a cancelled question must
    // still not reach its handler.
    for (int i = 0; i < 10; ++i) session.runOnce(milliseconds(20));
    EXPECT_FALSE(called);
}

// The constructor itself has to throw, so an unusable source address shows up at once and not
// later as a timeout.
TEST_F(SnmpAsyncNetnsTest, AddressOfNoInterfaceGivesNoSession) {
    EXPECT_THROW(NetSnmpAsyncSession("10.99.0.77", 0, "vortex"), std::exception);
}

}  // namespace
