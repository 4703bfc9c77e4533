// The side channel from a filter's seat: the test holds the scheduler's end
// of a socket pair on its own descriptor 4, as a filter does, starts the real
// backend with the other end on its descriptor 4, and asks through libcups.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <cups/sidechannel.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printer/DeviceIdentity.h"
#include "uri/DeviceURI.h"
#include "tests/backend/BackendProcess.h"
#include "tests/support/LinkIdentity.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/SnmpAgent.h"
#include "tests/support/TcpSink.h"

using vqip_test::BackendProcess;
using vqip_test::kPrinterAddress;
using vqip_test::TcpSink;

namespace {

const char kDeviceId[] = "MFG:Acme;MDL:Writer 9000;";
const double kTimeout = 10.0;

// Puts a descriptor on this process's descriptor 4 (or `seat`) and puts back what was there.
class FilterSeat {
public:
    explicit FilterSeat(int fd, int seat = CUPS_SC_FD) : seat_(seat), saved_(dup(seat)) {
        dup2(fd, seat_);
        // The filter's end is this process's alone, not its children's.
        fcntl(seat_, F_SETFD, FD_CLOEXEC);
        close(fd);
    }
    ~FilterSeat() {
        if (saved_ >= 0) {
            dup2(saved_, seat_);
            close(saved_);
        } else {
            close(seat_);
        }
    }

private:
    int seat_;
    int saved_;
};

int walkCount = 0;
std::vector<std::string> walked;
void collect(const char* oid, const char*, int, void*) {
    ++walkCount;
    walked.push_back(oid);
}

// A printer (snmpd and a sink on the printer's end of the private network)
// and this process in a filter's seat; start() runs a job as the scheduler
// would, with the side channel's other end.
class SideChannel : public testing::Test {
protected:
    void SetUp() override {
        VQIP_REQUIRE_PRIVATE_NETWORK();
        // Descriptor 3, where a test may seat the back channel's reading end,
        // is held first too, so that no fixture's socket lands there.
        if (fcntl(3, F_GETFD) < 0) {
            const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
            ASSERT_GE(null, 0);
            if (null != 3) {
                ASSERT_EQ(dup3(null, 3, O_CLOEXEC), 3);
                close(null);
            }
            heldThree = true;
        }
        // Descriptor 4 is taken first: a fixture's own descriptor there would
        // otherwise be replaced, and read the filter's requests.
        int pair[2];
        ASSERT_EQ(socketpair(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        // Neither end may be descriptor 4 itself, which the seat takes over.
        for (int& end : pair) {
            const int moved = fcntl(end, F_DUPFD_CLOEXEC, 10);
            ASSERT_GE(moved, 10);
            close(end);
            end = moved;
        }
        seat = std::make_unique<FilterSeat>(pair[0]);
        backendEnd = pair[1];
        link = vqip_test::linkIdentity(vqip_test::kPrinterInterface);
        vqip_test::SnmpAgent::Options agentOptions;
        agentOptions.address = kPrinterAddress;
        agentOptions.port = 161;
        agentOptions.sysName = "writer-one";
        agentOptions.values = {{VQ::SNMP_Printing::kDeviceIdOid, "octet_str", kDeviceId}};
        agent = std::make_unique<vqip_test::SnmpAgent>(agentOptions);
        TcpSink::Options sinkOptions;
        sinkOptions.address = kPrinterAddress;
        sinkOptions.port = 9100;
        sinkOptions.receiveBufferSize = 4096;
        sink = std::make_unique<TcpSink>(sinkOptions);
    }

    void TearDown() override {
        if (backendEnd >= 0) close(backendEnd);
        if (heldThree) close(3);
    }

    // A standard-input job whose input stays open after `data`; with
    // `backChannel`, the writing end of the back channel.
    std::unique_ptr<BackendProcess> start(const std::string& data, int backChannel = -1) {
        const std::optional<std::string> uri = buildDeviceURI(
            kPrinterAddress, "Writer 9000", VQ::SNMP_Printing::macParameterText(link.index, link.mac));
        auto job = std::make_unique<BackendProcess>(uri.value(), std::vector<std::string>{"7", "ann", "report", "1", ""},
                                                    data, true, std::vector<std::string>{}, backendEnd,
                                                    backChannel);
        close(backendEnd);
        backendEnd = -1;
        return job;
    }

    bool heldThree = false;
    std::unique_ptr<FilterSeat> seat;
    int backendEnd = -1;
    vqip_test::LinkIdentity link{};
    std::unique_ptr<vqip_test::SnmpAgent> agent;
    std::unique_ptr<TcpSink> sink;
};

TEST_F(SideChannel, FilterGetsDeviceIdSnmpValuesStateAndADrainedConnection) {
    const std::string data(5000, 'x');
    const std::unique_ptr<BackendProcess> running = start(data);
    BackendProcess& job = *running;
    TcpSink& sinkRef = *sink;

    char answer[4096];
    int length = sizeof answer;
    ASSERT_EQ(cupsSideChannelDoRequest(CUPS_SC_CMD_GET_DEVICE_ID, answer, &length, kTimeout),
              CUPS_SC_STATUS_OK)
        << job.errorOutput();
    EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), kDeviceId);

    length = sizeof answer;
    ASSERT_EQ(cupsSideChannelSNMPGet("1.3.6.1.2.1.1.5.0", answer, &length, kTimeout), CUPS_SC_STATUS_OK);
    EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), "writer-one");
    length = sizeof answer;
    EXPECT_EQ(cupsSideChannelSNMPGet("1.3.6.1.2.1.1.5.99", answer, &length, kTimeout),
              CUPS_SC_STATUS_IO_ERROR) << "no such variable";
    // A walk is a run of GET-NEXT requests.
    ASSERT_EQ(cupsSideChannelSNMPWalk("1.3.6.1.2.1.1", kTimeout, collect, nullptr), CUPS_SC_STATUS_OK);
    EXPECT_GE(walkCount, 5);
    EXPECT_NE(std::find(walked.begin(), walked.end(), "1.3.6.1.2.1.1.5.0"), walked.end());
    for (const std::string& oid : walked) EXPECT_EQ(oid.rfind("1.3.6.1.2.1.1.", 0), 0u) << oid;

    // Everything written so far goes to the printer when a drain is asked,
    // the connection's held-back tail included, with the job still open.
    length = 0;
    ASSERT_EQ(cupsSideChannelDoRequest(CUPS_SC_CMD_DRAIN_OUTPUT, answer, &length, kTimeout),
              CUPS_SC_STATUS_OK);
    // Acknowledged is in the sink's kernel buffer; its reader may lag behind.
    EXPECT_TRUE(sinkRef.waitForBytes(data.size()));
    EXPECT_EQ(sinkRef.receivedAll(), data);

    length = sizeof answer;
    ASSERT_EQ(cupsSideChannelDoRequest(CUPS_SC_CMD_GET_CONNECTED, answer, &length, kTimeout),
              CUPS_SC_STATUS_OK);
    ASSERT_EQ(length, 1);
    EXPECT_EQ(answer[0], CUPS_SC_CONNECTED);
    length = sizeof answer;
    ASSERT_EQ(cupsSideChannelDoRequest(CUPS_SC_CMD_GET_STATE, answer, &length, kTimeout),
              CUPS_SC_STATUS_OK);
    ASSERT_EQ(length, 1);
    EXPECT_EQ(answer[0], CUPS_SC_STATE_ONLINE);
    length = sizeof answer;
    EXPECT_EQ(cupsSideChannelDoRequest(CUPS_SC_CMD_SOFT_RESET, answer, &length, kTimeout),
              CUPS_SC_STATUS_NOT_IMPLEMENTED);

    job.closeInput();
    EXPECT_EQ(job.wait(), 0) << job.errorOutput();
    // The printer has no Printer MIB tables: nothing about its state or supplies.
    EXPECT_EQ(job.errorOutput().find("ATTR:"), std::string::npos) << job.errorOutput();
    EXPECT_EQ(job.errorOutput().find("-warning"), std::string::npos) << job.errorOutput();
    EXPECT_EQ(sinkRef.receivedAll(), data);
}

// A drain asked while the job's data still waits in the pipe, before a slow
// printer: answered only once the printer's TCP has taken all of it.
TEST_F(SideChannel, DrainWaitsForDataStillInThePipe) {
    // Small send buffers in this test's own network namespace, so that the
    // job's data waits in the pipe rather than in the backend's socket.
    const std::string wmemPath = "/proc/sys/net/ipv4/tcp_wmem";
    std::string savedWmem;
    std::getline(std::ifstream(wmemPath), savedWmem);
    ASSERT_FALSE(savedWmem.empty());
    std::ofstream(wmemPath) << "4096 4096 4096\n";
    struct Restore {
        const std::string& path;
        const std::string& value;
        ~Restore() { std::ofstream(path) << value << "\n"; }
    } restore{wmemPath, savedWmem};
    sink->readSlowly(8192, std::chrono::milliseconds(20));
    std::string data(600000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + 7) % 251);
    const std::unique_ptr<BackendProcess> job = start(data);
    // All of it handed to the pipe: some still unread there at a pipe's 64 KiB.
    job->waitInputWritten();
    int length = 0;
    char none[1];
    ASSERT_EQ(cupsSideChannelDoRequest(CUPS_SC_CMD_DRAIN_OUTPUT, none, &length, 30.0), CUPS_SC_STATUS_OK)
        << job->errorOutput();
    // Acknowledged by the sink's kernel, in the sink's small buffer at most.
    EXPECT_GE(sink->receivedAll().size() + 16384, data.size()) << sink->receivedAll().size();
    EXPECT_TRUE(sink->waitForBytes(data.size()));
    job->closeInput();
    EXPECT_EQ(job->wait(), 0) << job->errorOutput();
    EXPECT_EQ(sink->receivedAll(), data);
}

// What the printer sends back, during the job and up to its end, reaches a
// filter reading CUPS's back channel (descriptor 3) through libcups, in order;
// the side channel then says the backend is bidirectional.
TEST_F(SideChannel, FilterReadsWhatThePrinterSentBackThroughTheBackChannel) {
    int back[2];
    ASSERT_EQ(pipe2(back, O_CLOEXEC), 0);
    // The reading end on this process's descriptor 3, where cupsBackChannelRead looks.
    for (int& end : back) {
        const int moved = fcntl(end, F_DUPFD_CLOEXEC, 10);
        ASSERT_GE(moved, 10);
        close(end);
        end = moved;
    }
    const FilterSeat backSeat(back[0], 3);
    const std::unique_ptr<BackendProcess> job = start("%!PS\nshowpage\n", back[1]);
    close(back[1]);

    char answer[16];
    int length = sizeof answer;
    ASSERT_EQ(cupsSideChannelDoRequest(CUPS_SC_CMD_GET_BIDI, answer, &length, kTimeout), CUPS_SC_STATUS_OK)
        << job->errorOutput();
    ASSERT_EQ(length, 1);
    EXPECT_EQ(answer[0], CUPS_SC_BIDI_SUPPORTED);

    ASSERT_TRUE(sink->waitForConnections(1));
    // Larger than one read of the backend's, so it takes several looks.
    std::string during = "@PJL USTATUS DEVICE\r\nCODE=10001\r\n";
    while (during.size() < 20000) during += "@PJL INFO STATUS " + std::to_string(during.size()) + "\r\n";
    ASSERT_TRUE(sink->reply(0, during));
    const std::string atEnd = "@PJL USTATUS JOB\r\nEND\r\n";
    const auto readBack = [](size_t want) {
        std::string got;
        char chunk[4096];
        while (got.size() < want) {
            const ssize_t n = cupsBackChannelRead(chunk, sizeof chunk, kTimeout);
            if (n <= 0) break;
            got.append(chunk, static_cast<size_t>(n));
        }
        return got;
    };
    EXPECT_EQ(readBack(during.size()), during) << job->errorOutput();
    ASSERT_TRUE(sink->reply(0, atEnd));
    job->closeInput();
    EXPECT_EQ(readBack(atEnd.size()), atEnd) << job->errorOutput();
    EXPECT_EQ(job->wait(), 0) << job->errorOutput();
}

// Without descriptor 3 nothing is passed on, and the side channel says so.
TEST_F(SideChannel, WithoutABackChannelTheBackendIsNotBidirectional) {
    const std::unique_ptr<BackendProcess> job = start("data");
    char answer[16];
    int length = sizeof answer;
    ASSERT_EQ(cupsSideChannelDoRequest(CUPS_SC_CMD_GET_BIDI, answer, &length, kTimeout), CUPS_SC_STATUS_OK)
        << job->errorOutput();
    ASSERT_EQ(length, 1);
    EXPECT_EQ(answer[0], CUPS_SC_BIDI_NOT_SUPPORTED);
    ASSERT_TRUE(sink->waitForConnections(1));
    ASSERT_TRUE(sink->reply(0, "@PJL USTATUS JOB\r\n"));
    job->closeInput();
    EXPECT_EQ(job->wait(), 0) << job->errorOutput();
}

}  // namespace
