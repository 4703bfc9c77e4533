// The side channel from a filter's seat: the test holds the scheduler's end
// of a socket pair on its own descriptor 4, as a filter does, starts the real
// backend with the other end on its descriptor 4, and asks through libcups.
#include <gtest/gtest.h>

#include <cups/sidechannel.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DeviceIdentity.h"
#include "DeviceURI.h"
#include "printer/BackendProcess.h"
#include "printer/LinkIdentity.h"
#include "support/NetNamespace.h"
#include "support/SnmpAgent.h"
#include "support/TcpSink.h"

using vqip_test::BackendProcess;
using vqip_test::kPrinterAddress;
using vqip_test::TcpSink;

namespace {

const char kDeviceId[] = "MFG:Acme;MDL:Writer 9000;";
const double kTimeout = 10.0;

// Puts a descriptor on this process's descriptor 4 and puts back what was there.
class FilterSeat {
public:
    explicit FilterSeat(int fd) : saved_(dup(CUPS_SC_FD)) {
        dup2(fd, CUPS_SC_FD);
        // The filter's end is this process's alone, not its children's.
        fcntl(CUPS_SC_FD, F_SETFD, FD_CLOEXEC);
        close(fd);
    }
    ~FilterSeat() {
        if (saved_ >= 0) {
            dup2(saved_, CUPS_SC_FD);
            close(saved_);
        } else {
            close(CUPS_SC_FD);
        }
    }

private:
    int saved_;
};

int walkCount = 0;
std::vector<std::string> walked;
void collect(const char* oid, const char*, int, void*) {
    ++walkCount;
    walked.push_back(oid);
}

TEST(SideChannel, FilterGetsDeviceIdSnmpValuesStateAndADrainedConnection) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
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
    FilterSeat seat(pair[0]);
    const vqip_test::LinkIdentity link = vqip_test::linkIdentity(vqip_test::kPrinterInterface);
    vqip_test::SnmpAgent::Options agentOptions;
    agentOptions.address = kPrinterAddress;
    agentOptions.port = 161;
    agentOptions.sysName = "writer-one";
    agentOptions.values = {{VQ::SNMP_Printing::kDeviceIdOid, "octet_str", kDeviceId}};
    vqip_test::SnmpAgent agent(agentOptions);
    TcpSink::Options sinkOptions;
    sinkOptions.address = kPrinterAddress;
    sinkOptions.port = 9100;
    TcpSink sink(sinkOptions);

    const std::optional<std::string> uri = buildDeviceURI(
        kPrinterAddress, "Writer 9000", VQ::SNMP_Printing::macParameterText(link.index, link.mac));
    ASSERT_TRUE(uri);
    const std::string data(5000, 'x');
    BackendProcess job(*uri, {"7", "ann", "report", "1", ""}, data, true, {}, pair[1]);
    close(pair[1]);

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
    EXPECT_TRUE(sink.waitForBytes(data.size()));
    EXPECT_EQ(sink.receivedAll(), data);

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
    EXPECT_EQ(sink.receivedAll(), data);
}

}  // namespace
