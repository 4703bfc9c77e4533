// The status monitor against a real snmpd that serves the Printer MIB rows a
// printer would, and against agents that have none of it or never answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend/SchedulerListeners.h"
#include "status/PrinterStatusMonitor.h"
#include "snmp/SnmpPlusPlus.h"
#include "tests/support/UdpRecorder.h"
#include "tests/support/SnmpAgent.h"

using namespace VQ::SNMP_Printing;
using vqip_test::SnmpAgent;
using vqip_test::UdpRecorder;

namespace {

const char kErrorState[] = "1.3.6.1.2.1.25.3.5.1.2.1";
const std::string kSupply = "1.3.6.1.2.1.43.11.1.1.";
const std::string kColorant = "1.3.6.1.2.1.43.12.1.1.4.1.";

// The messages a monitor writes, read back as text.
class Messages {
public:
    Messages() : file_(std::tmpfile()) {}
    ~Messages() { std::fclose(file_); }
    std::FILE* file() { return file_; }
    // What was written since the last call.
    std::string take() {
        std::fflush(file_);
        const long end = std::ftell(file_);
        std::string text(static_cast<std::size_t>(end - read_), '\0');
        std::fseek(file_, read_, SEEK_SET);
        if (!text.empty() && std::fread(&text[0], 1, text.size(), file_) != text.size()) text.clear();
        std::fseek(file_, end, SEEK_SET);
        read_ = end;
        return text;
    }

private:
    std::FILE* file_;
    long read_ = 0;
};

IPAddress loopback() {
    IPAddress home;
    home.address = 0x7F000001;
    return home;
}

std::unique_ptr<SnmpSupport> access(int retries = 0) {
    return std::make_unique<SnmpPlusPlus>(1, "vortex", loopback(), retries);
}

// A printer with a black toner and a waste bin, paper out and its door open.
// The error state is writable so a test can clear it.
SnmpAgent::Options printerAgent() {
    SnmpAgent::Options options;
    options.values = {
        {kErrorState, "octet_hex", "0x4800", true},
        {kSupply + "3.1.1", "integer", "1"},
        {kSupply + "4.1.1", "integer", "3"},
        {kSupply + "5.1.1", "integer", "3"},
        {kSupply + "6.1.1", "octet_str", "Black Toner"},
        {kSupply + "8.1.1", "integer", "2000"},
        {kSupply + "9.1.1", "integer", "500"},
        {kSupply + "3.1.2", "integer", "0"},
        {kSupply + "4.1.2", "integer", "4"},
        {kSupply + "5.1.2", "integer", "4"},
        {kSupply + "6.1.2", "octet_str", "Waste Bin"},
        {kSupply + "8.1.2", "integer", "100"},
        {kSupply + "9.1.2", "integer", "-3"},
        {kColorant + "1", "octet_str", "black"},
    };
    return options;
}

const char kPrinterAttributes[] =
    "ATTR: marker-colors=#000000,none marker-levels=25,-3 marker-names='Black Toner','Waste Bin' "
    "marker-types=toner,waste-toner\n";

TEST(PrinterStatusMonitor, ReportsStateAndSuppliesThenOnlyChanges) {
    VQIP_REQUIRE_SNMP_AGENT();
    SnmpAgent agent(printerAgent());
    Messages messages;
    StateLines stateLines(messages.file());
    PrinterStatusMonitor monitor(access(), agent.address(), agent.port(), stateLines);
    monitor.checkOnce();
    EXPECT_EQ(messages.take(),
              std::string("STATE: +door-open-warning,media-empty-warning\n") + kPrinterAttributes)
        << agent.log();
    EXPECT_EQ(monitor.currentReasons(), (std::set<std::string>{"door-open-warning", "media-empty-warning"}));

    monitor.checkOnce();
    EXPECT_EQ(messages.take(), "") << "nothing changed, nothing is written";

    // The door is shut, the paper stays out.
    SnmpPlusPlus(1, "vortex", loopback()).setOID(kErrorState, "\x40", agent.address(), agent.port());
    monitor.checkOnce();
    EXPECT_EQ(messages.take(), "STATE: -door-open-warning\n");
}

// A new job's monitor starts from what the scheduler still shows: it clears
// what has cleared since, keeps what holds, and leaves reasons not its own.
TEST(PrinterStatusMonitor, ClearsWhatTheSchedulerStillShowsFromAnEarlierJob) {
    VQIP_REQUIRE_SNMP_AGENT();
    SnmpAgent agent(printerAgent());
    Messages messages;
    StateLines stateLines(messages.file());
    PrinterStatusMonitor monitor(access(), agent.address(), agent.port(), stateLines);
    monitor.assumeShown({"media-empty-warning", "media-jam-warning", "cups-waiting-for-job-completed"});
    monitor.checkOnce();
    EXPECT_EQ(messages.take(), std::string("STATE: +door-open-warning\n"
                                           "STATE: -media-jam-warning\n") + kPrinterAttributes);
}

TEST(PrinterStatusMonitor, PrinterWithoutTheTablesCostsOneExchangeAndGetsNoReport) {
    VQIP_REQUIRE_SNMP_AGENT();
    SnmpAgent agent(SnmpAgent::Options{});
    UdpRecorder relay("127.0.0.1", agent.port());
    Messages messages;
    StateLines stateLines(messages.file());
    PrinterStatusMonitor monitor(access(), "127.0.0.1", relay.port(), stateLines);
    // Without an error state nothing shown is taken back either.
    monitor.assumeShown({"media-empty-warning"});
    monitor.checkOnce();
    EXPECT_EQ(messages.take(), "");
    EXPECT_EQ(relay.datagrams().size(), 1u) << "one request";
}

TEST(PrinterStatusMonitor, ThreadAsksAtStartAndWhenThePrinterStopsTakingData) {
    VQIP_REQUIRE_SNMP_AGENT();
    SnmpAgent agent(printerAgent());
    UdpRecorder relay("127.0.0.1", agent.port());
    Messages messages;
    // An interval far beyond the test: every round but the first is asked for.
    StateLines stateLines(messages.file());
    PrinterStatusMonitor monitor(access(), "127.0.0.1", relay.port(), stateLines,
                                 std::chrono::hours(1));
    monitor.start();
    auto waitFor = [&](std::size_t datagrams) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (relay.datagrams().size() < datagrams && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Let the round finish writing.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    // A round's requests: the probe, three rows asked (the third ends the
    // table), the colorant.
    const std::size_t round = 5;
    waitFor(round);
    EXPECT_EQ(relay.datagrams().size(), round);
    SnmpPlusPlus(1, "vortex", loopback()).setOID(kErrorState, std::string("\x04", 1), agent.address(), agent.port());
    monitor.printerStoppedTakingData();
    // Colorants are asked once: the second round is one request shorter.
    waitFor(round + round - 1);
    monitor.stop();
    EXPECT_EQ(relay.datagrams().size(), round + round - 1);
    EXPECT_EQ(messages.take(), std::string("STATE: +door-open-warning,media-empty-warning\n") +
                                   kPrinterAttributes +
                                   "STATE: +media-jam-warning\n"
                                   "STATE: -door-open-warning,media-empty-warning\n");
}

// An agent that answers each question after 0.9 s and serves 32 supplies
// takes half a minute for a round; the job's end must not wait for it.
TEST(PrinterStatusMonitor, ASlowAgentsRoundGivesWayToTheStop) {
    VQIP_REQUIRE_SNMP_AGENT();
    SnmpAgent::Options options;
    options.values.push_back({kErrorState, "octet_hex", "0x0000"});
    for (int row = 1; row <= 32; ++row) {
        const std::string index = ".1." + std::to_string(row);
        options.values.push_back({kSupply + "6" + index, "octet_str", "Supply " + std::to_string(row)});
        options.values.push_back({kSupply + "9" + index, "integer", "50"});
    }
    SnmpAgent agent(options);
    UdpRecorder relay("127.0.0.1", agent.port());
    relay.delayAnswers(std::chrono::milliseconds(900));
    Messages messages;
    StateLines stateLines(messages.file());
    PrinterStatusMonitor monitor(access(0), "127.0.0.1", relay.port(), stateLines, std::chrono::hours(1));
    EXPECT_FALSE(monitor.lastAnswer()) << "nothing answered yet";
    monitor.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const auto before = std::chrono::steady_clock::now();
    monitor.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    ASSERT_TRUE(monitor.lastAnswer()) << "the agent's answers are noted";
    EXPECT_LT(std::chrono::steady_clock::now() - *monitor.lastAnswer(), std::chrono::seconds(3));
    EXPECT_LT(relay.datagrams().size(), 6u) << "questions went on after the stop";
}

TEST(PrinterStatusMonitor, SilentAgentNeitherReportsNorHoldsUpTheStop) {
    UdpRecorder silent("127.0.0.1");
    Messages messages;
    StateLines stateLines(messages.file());
    PrinterStatusMonitor monitor(access(0), "127.0.0.1", silent.port(), stateLines,
                                 std::chrono::milliseconds(50));
    monitor.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto before = std::chrono::steady_clock::now();
    monitor.stop();
    // One unanswered request of one second at most is still running.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    EXPECT_EQ(messages.take(), "");
    EXPECT_GE(silent.datagrams().size(), 1u);
    EXPECT_FALSE(monitor.lastAnswer()) << "a silent agent never counts as answering";
}

}  // namespace
