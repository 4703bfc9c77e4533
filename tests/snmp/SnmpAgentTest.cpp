// SnmpPlusPlus against a real Net-SNMP agent on 127.0.0.1: values and their
// printable texts, truncation, failures with the library's texts, the retry
// policy, the port rule and what goes on the wire for each version.
#include <dirent.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "snmp/SnmpPlusPlus.h"
#include "foundation/ThreadSafeException.h"
#include "tests/support/UdpRecorder.h"
#include "tests/support/FailureText.h"
#include "tests/support/SnmpAgent.h"

using vqip_test::failureText;
using VQ::SNMP_Printing::IPAddress;
using VQ::SNMP_Printing::SnmpPlusPlus;
using VQ::SNMP_Printing::SnmpSupport;
using VQ::SNMP_Printing::ThreadSafeException;
using vqip_test::SnmpAgent;
using vqip_test::UdpRecorder;

namespace {

const char kDeviceId[] = "1.3.6.1.4.1.32473.2.3.9.1.1.7.0";
const char kIdentification[] = "MFG:Vortex;MDL:VQ 4100 (PS);CMD:PCL,PS;";
const char kTenBytes[] = "1.3.6.1.4.1.32473.99.1.0";
const char kInteger[] = "1.3.6.1.4.1.32473.99.2.0";
const char kCounter[] = "1.3.6.1.4.1.32473.99.3.0";
const char kObjectId[] = "1.3.6.1.4.1.32473.99.4.0";
const char kGauge[] = "1.3.6.1.4.1.32473.99.5.0";
const char kTimeTicks[] = "1.3.6.1.4.1.32473.99.6.0";
const char kWritableText[] = "1.3.6.1.4.1.32473.99.7.0";
const char kWritableInteger[] = "1.3.6.1.4.1.32473.99.8.0";
// Lies beside the served variables but is given no value in SetUpTestSuite(), so the agent has
// nothing to answer with.
const char kMissing[] = "1.3.6.1.4.1.32473.99.42.0";
const char kSysName[] = "1.3.6.1.2.1.1.5.0";
const char kCommunity[] = "vq-test-community";

// The first octet is the highest byte of the number: 0x7F000001 is 127.0.0.1.
IPAddress loopback() {
    IPAddress address;
    address.address = 0x7F000001;
    return address;
}


// The count is only good for comparison. It includes the "." and ".." entries and the descriptor
// opendir() itself holds, so three open files give 6, but that surplus is the same on each call.
// It is 0 if the directory cannot be opened.
size_t openDescriptors() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// One agent serves the whole suite, so a value set by one test is still there for the next. The
// two clients are made anew for each test and differ only in the SNMP version.
class SnmpAgentTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // agent_ then stays null. SetUp() looks again before each test, and deleting the null
        // pointer at the end does nothing.
        if (!SnmpAgent::unavailableReason().empty()) return;
        SnmpAgent::Options options;
        options.community = kCommunity;
        options.sysName = "vq-printer-7";
        // Only the two entries that end in true can be set. The tests rely on the others refusing
        // a change, kInteger above all.
        options.values = {
            {kDeviceId, "octet_str", kIdentification},
            {kTenBytes, "octet_str", "0123456789"},
            {kInteger, "integer", "-17"},
            {kCounter, "counter", "4000000000"},
            {kObjectId, "object_id", ".1.3.6.1.4.1.32473"},
            {kGauge, "unsigned", "7"},
            {kTimeTicks, "timeticks", "12345"},
            {kWritableText, "octet_str", "before", true},
            {kWritableInteger, "integer", "1", true},
        };
        agent_ = new SnmpAgent(options);
    }
    static void TearDownTestSuite() {
        delete agent_;
        agent_ = nullptr;
    }
    void SetUp() override {
        VQIP_REQUIRE_SNMP_AGENT();
        ASSERT_NE(agent_, nullptr);
    }

    // Port 0 stands for the agent's own port. The starting text shows whether the call wrote
    // anything, as an empty result differs from an untouched one. A failure leaves this function
    // as an exception.
    static std::string text(SnmpSupport& snmp, const std::string& oid, int32_t port = 0) {
        std::string value = "(unchanged)";
        snmp.getOIDText(oid, value, "127.0.0.1", port ? port : agent_->port());
        return value;
    }

    static SnmpAgent* agent_;
    SnmpPlusPlus v1_{1, kCommunity, loopback()};
    SnmpPlusPlus v2c_{2, kCommunity, loopback()};
};

SnmpAgent* SnmpAgentTest::agent_ = nullptr;

TEST_F(SnmpAgentTest, PrintableTextOfEachValueType) {
    struct Case {
        const char* oid;
        const char* expected;
    };
    // 4000000000 is above 2147483647, so a counter printed as a signed 32-bit number would come
    // out negative. The object ID is given to the agent with a leading dot and expected back
    // without one, and time ticks stay a plain number instead of becoming a duration.
    const Case cases[] = {
        {kDeviceId, kIdentification},
        {kSysName, "vq-printer-7"},
        {kInteger, "-17"},
        {kCounter, "4000000000"},
        {kGauge, "7"},
        {kTimeTicks, "12345"},
        {kObjectId, "1.3.6.1.4.1.32473"},
        // The agent's own IP-MIB: ipAdEntAddr is an IpAddress, ipAdEntIfIndex an INTEGER.
        {"1.3.6.1.2.1.4.20.1.1.127.0.0.1", "127.0.0.1"},
        {"1.3.6.1.2.1.4.20.1.2.127.0.0.1", "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(v1_, c.oid), c.expected) << "SNMPv1 " << c.oid;
        EXPECT_EQ(text(v2c_, c.oid), c.expected) << "SNMPv2c " << c.oid;
    }
    // A leading dot names the same variable.
    EXPECT_EQ(text(v1_, std::string(".") + kSysName), "vq-printer-7");
}

TEST_F(SnmpAgentTest, OctetStringValueIsCutToTheBuffer) {
    struct Case {
        int32_t bufferSize;
        const char* expected;
    };
    for (const Case c : {Case{6, "012345"}, Case{10, "0123456789"}, Case{64, "0123456789"},
                         Case{0, ""}}) {
        // One byte more than the size passed on is allocated as a guard. With size 6 the call may
        // write bytes 0 to 5, and byte 6 must still be 0xEE afterwards. The extra byte also gives
        // size 0 a valid buffer.
        std::vector<unsigned char> buffer(static_cast<size_t>(c.bufferSize) + 1, 0xEE);
        int32_t length = -1;
        v1_.getOIDValue(kTenBytes, buffer.data(), c.bufferSize, &length, "127.0.0.1", agent_->port());
        // The reported length is the number of bytes copied, not the full length of the value: 6
        // for the first case, 10 for the next two and 0 for the last.
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length), c.expected);
        EXPECT_EQ(buffer[static_cast<size_t>(c.bufferSize)], 0xEE) << "no terminator, no overrun";
    }
}

TEST_F(SnmpAgentTest, ValueOfANonStringFailsWhileItsTextIsTheNumber) {
    unsigned char buffer[16];
    // No correct call can report 99 for a 16-byte buffer, so finding it unchanged proves that a
    // failure leaves the length alone.
    int32_t length = 99;
    for (SnmpPlusPlus* snmp : {&v1_, &v2c_}) {
        EXPECT_EQ(failureText([&] {
                      snmp->getOIDValue(kInteger, buffer, sizeof buffer, &length, "127.0.0.1",
                                        agent_->port());
                  }),
                  "Error retrieving OID value!");
        EXPECT_EQ(length, 99) << "written only on success";
    }
    EXPECT_EQ(text(v1_, kInteger), "-17");
}

// The two versions differ in what counts as a failure. For SNMPv1 the text call throws and leaves
// its output as it was; for SNMPv2c it succeeds and replaces the output with an empty string.
// Asking for bytes fails under SNMPv2c too, since an exception value is not an octet string.
TEST_F(SnmpAgentTest, MissingVariable) {
    // SNMPv1 agents answer with an error status, in the library's words.
    std::string value = "(unchanged)";
    EXPECT_EQ(failureText([&] { v1_.getOIDText(kMissing, value, "127.0.0.1", agent_->port()); }),
              "(noSuchName) There is no such variable name in this MIB.");
    EXPECT_EQ(value, "(unchanged)");
    // SNMPv2c agents answer with an exception value: no text, and no bytes.
    EXPECT_EQ(text(v2c_, kMissing), "");
    unsigned char buffer[16];
    int32_t length = 0;
    EXPECT_EQ(failureText([&] {
                  v2c_.getOIDValue(kMissing, buffer, sizeof buffer, &length, "127.0.0.1",
                                   agent_->port());
              }),
              "Error retrieving OID value!");
}

// The text is built with an explicit length of 13, five letters, the zero byte and seven more.
// Without the length the string would end at the zero before setOID() saw it, and the test would
// prove nothing.
TEST_F(SnmpAgentTest, SetsReachTheAgent) {
    // A text value ends at its first zero byte.
    v1_.setOID(kWritableText, std::string("ready\0ignored", 13), "127.0.0.1", agent_->port());
    EXPECT_EQ(text(v1_, kWritableText), "ready");
    v2c_.setOID(kWritableInteger, -123456, "127.0.0.1", agent_->port());
    // Written through one client and read through the other, so the value must have come from the
    // agent.
    EXPECT_EQ(text(v1_, kWritableInteger), "-123456");
    // Refusals come back in the library's words.
    EXPECT_EQ(failureText([&] { v1_.setOID(kSysName, 5, "127.0.0.1", agent_->port()); }),
              "(badValue) The value given has the wrong type or length.");
    EXPECT_EQ(failureText([&] { v2c_.setOID(kInteger, "x", "127.0.0.1", agent_->port()); }),
              "notWritable (That object does not support modification)");
    // The refused set must have left the old value in place.
    EXPECT_EQ(text(v1_, kInteger), "-17");
}

TEST_F(SnmpAgentTest, SilentPortTimesOutAfterOneAttemptAndFourRetries) {
    UdpRecorder silent;  // a port where nothing answers
    // Five waits of 1 second take about 5 seconds. The lower bound of 4.5 leaves room for timer
    // error, yet four waits, about 4 seconds, would still fall short of it.
    const auto start = std::chrono::steady_clock::now();
    std::string value = "(unchanged)";
    EXPECT_EQ(failureText([&] { v1_.getOIDText(kSysName, value, "127.0.0.1", silent.port()); }),
              "Timeout");
    EXPECT_EQ(value, "(unchanged)");
    // Each attempt waits 1 second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
    // One attempt and 4 retries, all alike.
    const auto sent = silent.datagrams();
    ASSERT_EQ(sent.size(), 5u);
    // Equal bytes mean that a retry repeats the same message, request ID included, and does not
    // build a new one.
    for (const auto& datagram : sent) EXPECT_EQ(datagram.bytes, sent[0].bytes);
}

// Both calls add bits above the low 16 only. Port 1161 is 0x0489, so the second form passes
// 0x7FFF0489, which is still positive and must be cut back to 0x0489.
TEST_F(SnmpAgentTest, OnlyTheLow16BitsOfThePortCount) {
    const int32_t port = agent_->port();
    EXPECT_EQ(text(v1_, kSysName, port + 65536), "vq-printer-7");
    EXPECT_EQ(text(v1_, kSysName, port | static_cast<int32_t>(0x7FFF0000)), "vq-printer-7");
}

TEST_F(SnmpAgentTest, VersionAndCommunityOnTheWire) {
    struct Case {
        int32_t version;
        unsigned char wire;
    };
    // Version 2 alone selects SNMPv2c, which is 1 on the wire. The other numbers, 0, 3 and -1
    // among them, are sent as SNMPv1, which is 0.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 0}, Case{-1, 0}}) {
        // The recorder stands between client and agent here: it passes the request on, so the call
        // succeeds and the bytes can still be examined.
        UdpRecorder relay("127.0.0.1", agent_->port());
        SnmpPlusPlus snmp(c.version, kCommunity, loopback());
        std::string value;
        snmp.getOIDText(kSysName, value, "127.0.0.1", relay.port());
        EXPECT_EQ(value, "vq-printer-7");
        const auto sent = relay.datagrams();
        // An answered request needs no retry, so a second datagram would mean a resend or an extra
        // question.
        ASSERT_EQ(sent.size(), 1u) << "version " << c.version;
        const auto& bytes = sent[0].bytes;
        // The offsets below assume one-byte lengths, which holds while each part is shorter than
        // 128 bytes. Version fills bytes 2 to 4, the community's tag and length are bytes 5 and 6,
        // and its 17 characters start at 7, which puts the GetRequest tag at byte 24.
        const std::string community(kCommunity);
        // SEQUENCE, INTEGER version, OCTET STRING community, GetRequest.
        ASSERT_GT(bytes.size(), 7 + community.size());
        EXPECT_EQ(bytes[0], 0x30);
        EXPECT_EQ((std::vector<unsigned char>(bytes.begin() + 2, bytes.begin() + 5)),
                  (std::vector<unsigned char>{0x02, 0x01, c.wire}))
            << "version " << c.version;
        EXPECT_EQ(bytes[5], 0x04);
        EXPECT_EQ(std::string(bytes.begin() + 7, bytes.begin() + 7 + static_cast<long>(community.size())),
                  community);
        EXPECT_EQ(bytes[7 + community.size()], 0xA0);
        EXPECT_EQ(sent[0].sender, "127.0.0.1");
    }
}

TEST_F(SnmpAgentTest, InvalidOidFailsBeforeAnyDatagram) {
    UdpRecorder silent;
    unsigned char buffer[8];
    int32_t length = 0;
    std::string value;
    // Covers letters, empty text, an empty part, a trailing dot, a first number above 2 and a
    // single number. The last is too short because the encoding joins the first two numbers into
    // one.
    for (const char* oid : {"abc", "", "1..3", "1.3.6.1.", "1.3.six", "3.1", "1"}) {
        EXPECT_EQ(failureText([&] { v1_.getOIDText(oid, value, "127.0.0.1", silent.port()); }),
                  "Invalid OID") << oid;
        EXPECT_EQ(failureText([&] {
                      v2c_.getOIDValue(oid, buffer, sizeof buffer, &length, "127.0.0.1", silent.port());
                  }),
                  "Invalid OID") << oid;
        EXPECT_EQ(failureText([&] { v1_.setOID(oid, "x", "127.0.0.1", silent.port()); }), "Invalid OID");
        EXPECT_EQ(failureText([&] { v1_.setOID(oid, 1, "127.0.0.1", silent.port()); }), "Invalid OID");
    }
    // Datagrams sent by mistake get time to arrive, so that the empty list below means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(silent.datagrams().empty());
}

TEST_F(SnmpAgentTest, RawRequestAnsweredByTheAgentParsesBack) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in agent{};
    agent.sin_family = AF_INET;
    agent.sin_port = htons(agent_->port());
    agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connecting a UDP socket fixes its peer: send() needs no address, and recv() accepts
    // datagrams from the agent's port only.
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&agent), sizeof agent), 0);
    // Sends what buildGetRequest() produced over the test's own socket and returns the raw reply,
    // so building and parsing are tested without the client's own transport. The caller chooses
    // the request ID.
    auto ask = [&](SnmpPlusPlus& snmp, const char* oid, int32_t requestId) {
        unsigned char request[SnmpPlusPlus::kMaxMessageSize];
        uint32_t length = 0;
        snmp.buildGetRequest(oid, requestId, request, sizeof request, &length);
        EXPECT_EQ(send(fd, request, length, 0), static_cast<ssize_t>(length));
        pollfd ready{fd, POLLIN, 0};
        EXPECT_EQ(poll(&ready, 1, 5000), 1) << "the agent did not answer";
        std::vector<unsigned char> answer(SnmpPlusPlus::kMaxMessageSize);
        const ssize_t n = recv(fd, answer.data(), answer.size(), 0);
        // An error or an empty datagram gives an empty vector, which then fails in the parser's
        // checks instead of passing off the zeroed buffer as an answer.
        answer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return answer;
    };
    for (SnmpPlusPlus* snmp : {&v1_, &v2c_}) {
        const auto answer = ask(*snmp, kDeviceId, 4242);
        unsigned char value[128];
        int32_t length = 0;
        snmp->parseGetResponse(nullptr, answer.data(), static_cast<int32_t>(answer.size()), value,
                               sizeof value, &length);
        EXPECT_EQ(std::string(value, value + length), kIdentification);
    }
    // An SNMPv2c answer is refused by an SNMPv1 instance.
    const auto answer = ask(v2c_, kSysName, 7);
    unsigned char value[64];
    int32_t length = 0;
    EXPECT_EQ(failureText([&] {
                  v1_.parseGetResponse(nullptr, answer.data(), static_cast<int32_t>(answer.size()),
                                       value, sizeof value, &length);
              }),
              "Unsupported SNMP version!!");
    close(fd);
}

TEST_F(SnmpAgentTest, NoSessionOutlivesItsOperation) {
    text(v1_, kSysName);  // the library's one-time setup may keep descriptors of its own
    const size_t before = openDescriptors();
    std::string value;
    unsigned char buffer[4];
    int32_t length = 0;
    // The round mixes successful gets and a set with two calls that fail, because a session has to
    // be closed on the exception path too. One descriptor leaked per round would leave the count
    // 10 higher.
    for (int i = 0; i < 10; ++i) {
        text(v2c_, kDeviceId);
        v1_.getOIDValue(kTenBytes, buffer, sizeof buffer, &length, "127.0.0.1", agent_->port());
        failureText([&] { v1_.getOIDText(kMissing, value, "127.0.0.1", agent_->port()); });
        failureText([&] { v1_.getOIDValue(kInteger, buffer, sizeof buffer, &length, "127.0.0.1", agent_->port()); });
        v1_.setOID(kWritableInteger, i, "127.0.0.1", agent_->port());
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(SnmpAgentTest, InstancesOnSeveralThreadsWorkIndependently) {
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<int> correct(6, 0);
    for (size_t t = 0; t < correct.size(); ++t) {
        // t is captured by value because the loop changes it while the threads are already
        // running.
        threads.emplace_back([&, t] {
            // The two remainders cover all four pairs of version and variable: threads 0 and 3 ask
            // for the system name with versions 1 and 2, and the other four ask for the device ID
            // with both versions.
            SnmpPlusPlus snmp(t % 2 ? 2 : 1, kCommunity, loopback());
            for (int i = 0; i < 25; ++i) {
                std::string value;
                try {
                    snmp.getOIDText(t % 3 ? kDeviceId : kSysName, value, "127.0.0.1", agent_->port());
                } catch (const ThreadSafeException&) {
                    // An exception that left the thread function would end the whole test program.
                    // A failed call is skipped instead and shows up as a total below 25.
                    continue;
                }
                if (value == (t % 3 ? kIdentification : "vq-printer-7")) ++correct[t];
            }
        });
    }
    // All threads are joined before the totals are read, as they write to the vector without
    // synchronization.
    for (auto& thread : threads) thread.join();
    for (size_t t = 0; t < correct.size(); ++t) EXPECT_EQ(correct[t], 25) << "thread " << t;
}

}  // namespace
