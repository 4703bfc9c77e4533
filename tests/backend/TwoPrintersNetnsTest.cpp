// One process serves two printers at once, each with its own settings: a
// job to an SNMPv1 printer with community A and a job to an SNMPv3 authPriv
// printer with its own user run side by side. Every SNMP datagram each
// printer's agent receives carries that printer's security only, and each
// job's listener hears its own job's facts only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backend/Backend.h"
#include "backend/PrinterReach.h"
#include "job/JobInput.h"
#include "job/JobListener.h"
#include "job/PrintJob.h"
#include "job/PrinterConnector.h"
#include "snmp/SnmpSecurity.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/SnmpAgent.h"
#include "tests/support/TcpSink.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/UdpRecorder.h"

using VQ::SNMP_Printing::SnmpSecurity;
using VQ::SNMP_Printing::Status;
using VQ::SNMP_Printing::PrinterMibStatus::Supply;
using vqip_test::SnmpAgent;
using vqip_test::TcpSink;
using vqip_test::UdpRecorder;

namespace {

// The interface keeps its first address, so both agents can use port 161 and both sinks port 9100,
// told apart by address alone.
const char kSecondPrinterAddress[] = "10.99.0.3";  // added to d1 beside kPrinterAddress
const char kCommunityA[] = "site-A-community";
const char kUserB[] = "printer-b-user";
const std::string kErrorState = "1.3.6.1.2.1.25.3.5.1.2.1";
// Ends in a dot because the test appends the column and the row, as in kSupply + "6.1.1".
const std::string kSupply = "1.3.6.1.2.1.43.11.1.1.";

// Everything one job told.
class Told : public JobListener {
public:
    void progress(uint64_t bytes) override { keep([&] { lastProgress = bytes; }); }
    // A union over all calls: a reason that is later cleared stays in the set, so a short-lived
    // one such as connecting-to-device can still be checked after the job.
    void reasonsSet(const std::set<std::string>& reasons) override {
        keep([&] { set.insert(reasons.begin(), reasons.end()); });
    }
    // Appends without removing duplicates, so a supply told twice shows up twice and breaks the
    // comparison with a one-element list.
    void suppliesChanged(const std::vector<Supply>& now) override {
        keep([&] {
            for (const Supply& s : now) supplies.push_back(s.description);
        });
    }
    void jobFailed(const Status& cause) override { keep([&] { failures.push_back(cause.toString()); }); }

    std::mutex mutex;
    uint64_t lastProgress = 0;
    std::set<std::string> set;
    std::vector<std::string> supplies;
    std::vector<std::string> failures;

private:
    // Runs the change while holding the mutex. The mutex is not recursive, so a change must not
    // call another callback of the same object.
    template <typename Change>
    void keep(Change change) {
        std::lock_guard<std::mutex> lock(mutex);
        change();
    }
};

// Reads the settings from a map instead of the process environment, which the two jobs share and
// which could hold only one printer's values. Unusable settings throw, which ends the test before
// any job starts.
SnmpSecurity settingsOf(const std::map<std::string, std::string>& environment) {
    const auto reading =
        VQ::SNMP_Printing::readSnmpSecurity([&environment](const char* name) -> const char* {
            const auto it = environment.find(name);
            // A missing name gives null, as getenv does. The returned text belongs to the map,
            // which outlives the call.
            return it == environment.end() ? nullptr : it->second.c_str();
        });
    if (!reading.usable) throw std::runtime_error(reading.error);
    return reading.security;
}

// The message's version field and, for SNMPv1 and v2c, its community.
struct Identified {
    // Stays -1 when the bytes do not parse, so a malformed datagram fails the comparison with 0 or
    // 3.
    int version = -1;
    std::string community;
};

// Walks the BER header by hand. For community A in a short message the bytes are 30 len 02 01 00
// 04 10 and then 16 characters: at starts at 2, the version is m[4] = 0, at moves to 5, and the
// 0x10 at m[6] gives the community's length.
Identified identify(const std::vector<unsigned char>& m) {
    Identified out;
    if (m.size() < 5 || m[0] != 0x30) return out;
    // In the long form the low seven bits tell how many length bytes follow: 0x82 means two, so
    // the version field starts at 4 instead of 2.
    std::size_t at = (m[1] & 0x80) ? 2 + (m[1] & 0x7F) : 2;
    // The size is checked before the indexing. Only a one-byte INTEGER is accepted, which is
    // enough for the versions 0, 1 and 3.
    if (at + 3 > m.size() || m[at] != 0x02 || m[at + 1] != 0x01) return out;
    out.version = m[at + 2];
    at += 3;
    // An SNMPv3 message has a SEQUENCE here, not a community. A community of 128 bytes or more
    // would need a long-form length and is left empty.
    if (out.version <= 1 && at + 2 <= m.size() && m[at] == 0x04 && m[at + 1] < 0x80 &&
        at + 2 + m[at + 1] <= m.size())
        out.community.assign(m.begin() + static_cast<long>(at) + 2, m.begin() + static_cast<long>(at) + 2 + m[at + 1]);
    return out;
}

// A plain byte search is enough for the user name too: SNMPv3 encrypts the request itself but
// sends the user name in the clear. An empty text counts as found.
bool holds(const std::vector<unsigned char>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// One printer of the test's network: its agent behind a recorder on port
// 161, and its raw port.
struct SimulatedPrinter {
    // The options come by value, so the comma expression can put the address in before the agent
    // sees them, and the caller's copy stays as it was.
    SimulatedPrinter(const std::string& address, SnmpAgent::Options options)
        : agent((options.address = address, options)),
          recorder(address, agent.port(), address, 161),
          sink([&address] {
              TcpSink::Options raw;
              raw.address = address;
              raw.port = 9100;
              return raw;
          }()) {
        // Slowly enough that the state reports come while the job prints.
        sink.readSlowly(16384, std::chrono::milliseconds(20));
    }
    // The order of these members matters: they are initialized as declared, and the recorder needs
    // the port of an agent that already exists.
    SnmpAgent agent;
    UdpRecorder recorder;
    TcpSink sink;
};

// One job, as a program serving many printers runs each.
Status printTo(const std::string& address, const PrinterSettings& settings, const std::string& file, Told& told) {
    const PrinterReach reach(address, "", "", settings.print.printerResponseLimit, settings.snmp);
    PrinterConnector connector(
        [&reach] {
            bool otherPrinter = false;
            return reach.at(reach.address(), PrinterReach::Check::Full, otherPrinter);
        },
        settings.print.connectLimit, [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::steady_clock::duration) { return true; }, told);
    std::unique_ptr<JobInput> input = JobInput::openFile(file);
    // A file that cannot be opened fails the job before any connection is tried.
    if (!input) return Status::failure(Status::Kind::systemError, "no input");
    PrintJob::Options options;
    options.companion = [](const ConnectedPrinter& printer, PrintJob& job) {
        return startPrinterCompanion(printer, job, false);
    };
    PrintJob job([&connector] { return connector.connect(); }, *input, told, options);
    return job.print(1);
}

TEST(TwoPrinters, EachJobSpeaksItsOwnPrintersSecurityAndHearsOnlyItsOwnFacts) {
    // These checks must come first: what follows changes the interface's addresses and takes port
    // 161, which should happen in the private network only.
    VQIP_REQUIRE_PRIVATE_NETWORK();
    VQIP_REQUIRE_SNMP_AGENT();
    // With "replace" the command also succeeds when the address is already there, where "add"
    // would fail on a second run in the same namespace.
    ASSERT_EQ(std::system((std::string("ip addr replace ") + kSecondPrinterAddress + "/24 dev " +
                           vqip_test::kPrinterInterface + " >/dev/null 2>&1").c_str()), 0);

    // A: SNMPv1 with community A, its door open, no supplies table.
    SnmpAgent::Options a;
    a.community = kCommunityA;
    // The error bits are counted from the high bit of the first octet, so 0x08 is bit 4, door
    // open. It must come back as door-open-warning, and for A only.
    a.values = {{kErrorState, "octet_hex", "0x0800"}};
    // B: SNMPv3 authPriv only, its toner low, no error bits.
    SnmpAgent::Options b;
    b.community.clear();
    b.users = {std::string("createUser ") + kUserB + " SHA \"printer-b-auth-1\" AES \"printer-b-priv-1\""};
    // The "priv" level makes the agent refuse this user's requests unless they are both
    // authenticated and encrypted.
    b.extraConfiguration = {std::string("rouser ") + kUserB + " priv"};
    // The keys are table, column and row 1.1. Column 6 is the description the listener should
    // hear; columns 8 and 9 are capacity 100 and level 3, so 3 percent is left, which must surface
    // as toner-low-report.
    b.values = {{kErrorState, "octet_hex", "0x0000"},
                {kSupply + "4.1.1", "integer", "3"},
                {kSupply + "5.1.1", "integer", "3"},
                {kSupply + "6.1.1", "octet_str", "Black Toner"},
                {kSupply + "7.1.1", "integer", "19"},
                {kSupply + "8.1.1", "integer", "100"},
                {kSupply + "9.1.1", "integer", "3"}};
    SimulatedPrinter printerA(vqip_test::kPrinterAddress, a);
    SimulatedPrinter printerB(kSecondPrinterAddress, b);

    PrinterSettings settingsA;
    settingsA.snmp = settingsOf({{"VQIP_SNMP_COMMUNITY", kCommunityA}});
    settingsA.print.connectLimit = std::chrono::seconds(0);
    PrinterSettings settingsB;
    settingsB.snmp = settingsOf({{"VQIP_SNMP_VERSION", "3"},
                                 {"VQIP_SNMP_USER", kUserB},
                                 {"VQIP_SNMP_AUTH_PASSPHRASE", "printer-b-auth-1"},
                                 {"VQIP_SNMP_PRIV_PASSPHRASE", "printer-b-priv-1"}});
    settingsB.print.connectLimit = std::chrono::seconds(0);

    vqip_test::TempDirectory dir;
    // Different letters and different lengths, so data or progress that reached the wrong printer
    // or listener cannot match by chance.
    const std::string dataA(300000, 'a');
    const std::string dataB(200000, 'b');
    const std::string fileA = dir.write("a", dataA);
    const std::string fileB = dir.write("b", dataB);
    Told toldA;
    Told toldB;
    Status statusA;
    Status statusB;
    std::thread jobA([&] { statusA = printTo(vqip_test::kPrinterAddress, settingsA, fileA, toldA); });
    std::thread jobB([&] { statusB = printTo(kSecondPrinterAddress, settingsB, fileB, toldB); });
    // The statuses are plain variables written by the job threads; joining is what makes it
    // correct to read them below.
    jobA.join();
    jobB.join();

    ASSERT_TRUE(statusA.ok()) << statusA.toString() << printerA.agent.log();
    ASSERT_TRUE(statusB.ok()) << statusB.toString() << printerB.agent.log();
    EXPECT_EQ(printerA.sink.receivedAll(), dataA);
    EXPECT_EQ(printerB.sink.receivedAll(), dataB);

    // Each agent heard its own printer's security, and only that.
    const std::vector<UdpRecorder::Datagram> heardA = printerA.recorder.datagrams();
    const std::vector<UdpRecorder::Datagram> heardB = printerB.recorder.datagrams();
    // Without these two checks, a printer that was never asked would pass the loops below with
    // nothing examined.
    ASSERT_FALSE(heardA.empty());
    ASSERT_FALSE(heardB.empty());
    for (const UdpRecorder::Datagram& d : heardA) {
        const Identified id = identify(d.bytes);
        // On the wire SNMPv1 is version 0, and SNMPv3 is 3.
        EXPECT_EQ(id.version, 0) << "printer A speaks SNMPv1 only";
        EXPECT_EQ(id.community, kCommunityA);
        EXPECT_FALSE(holds(d.bytes, kUserB));
    }
    // Not every datagram to B has to name the user: an SNMPv3 exchange opens with a discovery
    // message whose user name is empty. One datagram with the name is enough.
    bool userSeen = false;
    for (const UdpRecorder::Datagram& d : heardB) {
        EXPECT_EQ(identify(d.bytes).version, 3) << "printer B speaks SNMPv3 only";
        EXPECT_FALSE(holds(d.bytes, kCommunityA)) << "community A left for printer B";
        EXPECT_FALSE(holds(d.bytes, "vortex")) << "the default community left for printer B";
        userSeen = userSeen || holds(d.bytes, kUserB);
    }
    EXPECT_TRUE(userSeen) << "printer B was asked as its own user";

    // Each listener heard its own job.
    std::lock_guard<std::mutex> lockA(toldA.mutex);
    std::lock_guard<std::mutex> lockB(toldB.mutex);
    EXPECT_EQ(toldA.lastProgress, dataA.size());
    EXPECT_EQ(toldB.lastProgress, dataB.size());
    // The sets are compared whole, so a fact of the other printer, such as toner-low-report here,
    // fails the test just as a missing one does.
    EXPECT_EQ(toldA.set, (std::set<std::string>{"connecting-to-device", "door-open-warning"}));
    EXPECT_EQ(toldB.set, (std::set<std::string>{"connecting-to-device", "toner-low-report"}));
    EXPECT_TRUE(toldA.supplies.empty()) << "printer A has no supplies table";
    EXPECT_EQ(toldB.supplies, std::vector<std::string>{"Black Toner"});
    EXPECT_TRUE(toldA.failures.empty() && toldB.failures.empty());
}

}  // namespace
