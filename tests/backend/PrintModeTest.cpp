// Print mode from end to end: the real vqip executable, run as CUPS runs it,
// finds its printer over SNMP and sends the job to port 9100. The printer is
// an snmpd and a TCP sink on the printer's end of the test's private network;
// the device URI carries the printer's real parameter string.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "printer/DeviceIdentity.h"
#include "uri/DeviceURI.h"
#include "tests/backend/BackendProcess.h"
#include "tests/support/LinkIdentity.h"
#include "tests/support/SnmpAgent.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TcpSink.h"

using namespace std::chrono_literals;
using vqip_test::BackendProcess;
using vqip_test::kPrinterAddress;
using vqip_test::TcpSink;

namespace {

// Not the default, so a job that gets through shows that the setting was used.
const char kCommunity[] = "ink-and-paper";
const char kFinalError[] = "ERROR: Unable to send print file to printer: ";

std::string pattern(size_t size, unsigned seed = 3) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 197 + seed) % 251);
    return data;
}

// A job file that is removed with the object.
class JobFile {
public:
    explicit JobFile(const std::string& data) {
        char name[] = "/tmp/vqip-print-job-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        std::ofstream(path_, std::ios::binary) << data;
    }
    ~JobFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Looking for the printer and finding it at the first try.
const char kReached[] = "STATE: +connecting-to-device\nSTATE: -connecting-to-device\n";

// The lines of a fast file job: each copy billed, then its first count (the
// quarter-second rule holds back the others) and its final one.
std::string fileJobLines(int copies, size_t size) {
    std::string lines = kReached;
    // Sent in well under the progress interval: the first count, then only the job's last.
    for (int copy = 0; copy < copies; ++copy) {
        lines += "PAGE: 1 1\n";
        // A print file goes in blocks of 1 MiB.
        if (copy == 0) lines += "INFO: Sending print file, " + std::to_string(std::min<size_t>(size, 1048576)) + " bytes...\n";
    }
    if (copies > 1 || size > 1048576) lines += "INFO: Sending print file, " + std::to_string(size) + " bytes...\n";
    return lines;
}

// Whether `err` ends with the final error line and holds no other line after `before`.
void expectFinalErrorAfter(const std::string& err, const std::string& before) {
    ASSERT_EQ(err.compare(0, before.size(), before), 0) << err;
    const std::string rest = err.substr(before.size());
    EXPECT_EQ(rest.rfind(kFinalError, 0), 0u) << err;
    EXPECT_EQ(rest.find('\n'), rest.size() - 1) << "one final line: " << err;
}

class PrintMode : public testing::Test {
protected:
    void SetUp() override {
        VQIP_REQUIRE_PRIVATE_NETWORK();
        const vqip_test::LinkIdentity link = vqip_test::linkIdentity(vqip_test::kPrinterInterface);
        params = VQ::SNMP_Printing::macParameterText(link.index, link.mac);
        vqip_test::SnmpAgent::Options agentOptions;
        agentOptions.address = kPrinterAddress;
        agentOptions.port = 161;
        agentOptions.community = kCommunity;
        agentOptions.sysName = "writer-one";
        agentOptions.values = {
            {VQ::SNMP_Printing::kDeviceIdOid, "octet_str", "MFG:Acme;MDL:Writer 9000;"}};
        agent = std::make_unique<vqip_test::SnmpAgent>(agentOptions);
        TcpSink::Options options;
        options.address = kPrinterAddress;
        options.port = 9100;
        sink = std::make_unique<TcpSink>(options);
    }

    std::string uri(const std::string& parameters) const {
        const std::optional<std::string> built =
            buildDeviceURI(kPrinterAddress, "Writer 9000", parameters);
        return built ? *built : std::string();
    }

    // A job as CUPS starts it; a file job when `file` is given.
    std::unique_ptr<BackendProcess> start(const std::string& parameters, const std::string& copies,
                                          const std::string& input,
                                          const std::string& file = std::string(),
                                          bool keepInputOpen = false) {
        std::vector<std::string> arguments{"42", "ann", "report", copies, ""};
        if (!file.empty()) arguments.push_back(file);
        return std::make_unique<BackendProcess>(uri(parameters), arguments, input, keepInputOpen,
                                                std::vector<std::string>{
                                                    std::string("VQIP_SNMP_COMMUNITY=") + kCommunity});
    }

    std::string params;
    std::unique_ptr<vqip_test::SnmpAgent> agent;
    std::unique_ptr<TcpSink> sink;
};

TEST_F(PrintMode, FileJobArrivesOncePerCopyWithProgressLines) {
    const std::string data = pattern(20000);
    JobFile file(data);
    auto job = start(params, "3", "", file.path());
    EXPECT_EQ(job->wait(), 0) << job->errorOutput();
    // Sent in well under a quarter second (more would let a middle count through).
    EXPECT_EQ(job->errorOutput(), fileJobLines(3, data.size()));
    ASSERT_TRUE(sink->waitForBytes(3 * data.size()));
    EXPECT_EQ(sink->connectionCount(), 1u);
    EXPECT_EQ(sink->receivedAll(), data + data + data);
}

// Letter case in the parameter string does not matter; standard input is
// sent once whatever the copies argument says, and without progress lines.
TEST_F(PrintMode, StandardInputJobArrivesExactlyWithoutProgressLines) {
    std::string upper = params;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string data = pattern(100000, 5);
    auto job = start(upper, "3", data);
    EXPECT_EQ(job->wait(), 0) << job->errorOutput();
    EXPECT_EQ(job->errorOutput(), kReached);
    ASSERT_TRUE(sink->waitForBytes(data.size()));
    EXPECT_EQ(sink->receivedAll(), data);
}

// The printer is not even looked for.
TEST_F(PrintMode, EmptyJobMakesNoConnectionAndSucceeds) {
    auto stdinJob = start(params, "1", "");
    EXPECT_EQ(stdinJob->wait(), 0) << stdinJob->errorOutput();
    EXPECT_EQ(stdinJob->errorOutput(), "");

    JobFile empty("");
    auto fileJob = start(params, "2", "", empty.path());
    EXPECT_EQ(fileJob->wait(), 0) << fileJob->errorOutput();
    EXPECT_EQ(fileJob->errorOutput(), "") << "no page is billed for a copy that never went to the printer";

    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink->connectionCount(), 0u);
}

// Another printer at the URI's address: the queue's printer may have moved,
// so the job looks for it on the local networks, and, finding it nowhere,
// waits to try again; here the connect time limit of one second ends it.
TEST_F(PrintMode, AnotherPrintersParametersMakeTheJobSearchWithoutConnecting) {
    vqip_test::LinkIdentity other = vqip_test::linkIdentity(vqip_test::kPrinterInterface);
    other.mac[0] ^= 0x02;
    JobFile file(pattern(5000));
    std::vector<std::string> arguments{"42", "ann", "report", "1", "", file.path()};
    BackendProcess job(uri(VQ::SNMP_Printing::macParameterText(other.index, other.mac)), arguments, "",
                       false,
                       {std::string("VQIP_SNMP_COMMUNITY=") + kCommunity, "VQIP_CONNECT_TIMEOUT=1"});
    EXPECT_EQ(job.wait(), 1);
    const std::string err = job.errorOutput();
    EXPECT_EQ(err.rfind("STATE: +connecting-to-device\nINFO: Looking for the printer on the local networks...\n", 0), 0u) << err;
    EXPECT_NE(err.find(std::string(kFinalError) + "The printer at this address is not the queue's printer, and the queue's printer was not found on the local networks"), std::string::npos) << err;
    EXPECT_EQ(err.find("moved"), std::string::npos) << err;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink->connectionCount(), 0u);
}

TEST_F(PrintMode, PrinterResettingMidJobFailsIt) {
    sink->resetAfter(50000);
    JobFile file(pattern(2000000));
    auto job = start(params, "1", "", file.path());
    EXPECT_EQ(job->wait(), 1);
    const std::string err = job->errorOutput();
    // The reset may end the first 1 MiB block before its progress line.
    EXPECT_EQ(err.rfind(std::string(kReached) + "PAGE: 1 1\n", 0), 0u) << err;
    const size_t last = err.rfind(kFinalError);
    ASSERT_NE(last, std::string::npos) << err;
    EXPECT_EQ(err.find('\n', last), err.size() - 1) << err;
}

// The printer takes every byte but the 16 that the connection holds back to
// the end, then resets. Those bytes never arrive, so the job has failed. The
// job waits after its data until the reset has happened, then ends its input.
TEST_F(PrintMode, PrinterResettingBeforeTheHeldBackTailFailsTheJob) {
    // Four blocks of 64 KiB: the last block's write leaves exactly 16 bytes behind.
    const std::string data = pattern(4 * 65536, 9);
    sink->resetAfter(data.size() - 16);
    auto job = start(params, "1", data, std::string(), /*keepInputOpen=*/true);
    ASSERT_TRUE(sink->waitForClose(0, 10000ms)) << "the sink never saw its bytes";
    EXPECT_EQ(sink->received(0), data.substr(0, data.size() - 16));
    std::this_thread::sleep_for(200ms);  // let the reset reach the backend
    job->closeInput();
    EXPECT_EQ(job->wait(), 1);
    expectFinalErrorAfter(job->errorOutput(), kReached);
}

}  // namespace
