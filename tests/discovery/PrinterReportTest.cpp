// What a report asks a host, what it finds, and which device line the
// writer makes of it, against scripted agents that record every question.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "uri/DeviceURI.h"
#include "discovery/DeviceLine.h"
#include "tests/discovery/DiscoveryTestSupport.h"
#include "discovery/PrinterReport.h"

namespace {

using namespace vqip_test;
using Strings = std::vector<std::string>;

const std::string kHost = "10.0.1.20";
// The scripted agents record a request for two values as one question, with the OIDs joined by a
// plus sign.
const std::string kNameAndLocation = kSysNameOid + "+" + kSysLocationOid;

// The printer is filled in only for an identified outcome, and lines holds what reached the output
// file.
struct Result {
    PrinterReport::Outcome outcome = PrinterReport::Outcome::pending;
    FoundPrinter printer;
    std::string lines;
    Strings asked;
};

// Runs one report to its end and hands an identified printer to a writer.
Result report(const ScriptedAgents::Values* agent, std::set<std::string> models) {
    ScriptedAgents agents;
    if (agent) agents.serve(kHost, *agent);
    PrinterReport report(kHost, ipAddress("10.0.1.5"));
    report.start(agents);
    // Each round lets the agents deliver answers, which may lead to the next question. The limit
    // of 20 rounds lets a silent host come back as pending instead of hanging the test.
    for (int i = 0; i < 20 && report.outcome() == PrinterReport::Outcome::pending; ++i)
        agents.runOnce(std::chrono::milliseconds(1));
    Result result;
    result.outcome = report.outcome();
    result.asked = agents.asked(kHost);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    // Only an identified printer reaches the writer, so empty lines can mean either no printer or
    // a model the writer turned down; the outcome tells them apart.
    if (result.outcome == PrinterReport::Outcome::identified) {
        result.printer = report.printer();
        DeviceLineWriter writer(std::make_shared<const std::set<std::string>>(std::move(models)),
                                out.get());
        EXPECT_TRUE(writer(result.printer)) << "the writer always asks for more";
    }
    // Read through the descriptor: only what was flushed counts.
    char buffer[4096];
    // Reads from offset 0 past the stdio buffer, so a line that the writer left unflushed is
    // missing from the result.
    const ssize_t n = pread(fileno(out.get()), buffer, sizeof buffer, 0);
    // Zero bytes or a read error leaves lines empty.
    if (n > 0) result.lines.assign(buffer, static_cast<std::size_t>(n));
    return result;
}

// Builds the expected line. The URI takes the full model while the first quoted field takes the
// shown name: "Printer Z (net)" goes into the URI and "Printer Z" into the quotes. The location is
// fixed at the "room 7" that the scripted agent gives.
std::string line(const std::string& model, const std::string& shown, const std::string& info,
                 const std::string& deviceId) {
    return "network " + buildDeviceURI(kHost, model, kParams).value() + " \"" + shown + "\" \"" +
           info + "\" \"" + deviceId + "\" \"room 7\"\n";
}

TEST(PrinterReport, QuestionsAndDeviceLines) {
    using Outcome = PrinterReport::Outcome;
    // Questions come one after another, each after the answer to the one before. The MAC question
    // depends on the interface index, 3, that the second answer gives.
    const Strings all = {kDeviceIdOid, ifIndexOid(kHost), macOid("3"), kNameAndLocation};
    const Strings upToMac = {kDeviceIdOid, ifIndexOid(kHost), macOid("3")};
    // Takes the values by copy, so removing one leaves the caller's agent as it was.
    auto without = [](ScriptedAgents::Values v, const std::string& oid) {
        v.erase(oid);
        return v;
    };
    const std::string x1234 = "MFG:Maker;MDL:Printer X 1234 (ABC);CMD:PCL;";
    // Some rows need care. The row without a model accepts the empty name, so an empty model that
    // got as far as the writer would produce a line. An unsupported model still ends as
    // identified, because the writer does the filtering. Byte 0x8E is é in Mac OS Roman and
    // becomes C3 A9 in UTF-8, yet the device ID field keeps the raw byte. Without a system name
    // the joined question fails, the name is asked for alone, and that failure ends the report:
    // five questions.
    const struct {
        const char* name;
        ScriptedAgents::Values agent;
        // Compared with the shown name, that is, the model without its parenthesised part.
        std::set<std::string> models;
        // Compared as a whole, so a second line or a missing newline fails the row too.
        std::string lines;
        Strings asked;
        Outcome outcome;
    } cases[] = {
        {"supported printer", printerAgent(kHost, x1234), {"Printer X 1234"},
         line("Printer X 1234 (ABC)", "Printer X 1234", "lab-1", x1234), all, Outcome::identified},
        {"empty identification costs one question", printerAgent(kHost, ""), {"Printer X 1234"}, "",
         {kDeviceIdOid}, Outcome::notAPrinter},
        {"identification without a model still asks for the MAC",
         printerAgent(kHost, "MFG:Maker;CMD:PCL;"), {""}, "", upToMac, Outcome::notAPrinter},
        {"five-byte MAC fails before the system name",
         printerAgent(kHost, "MDL:Printer X 1234;", "lab-1", kMacBytes.substr(0, 5)),
         {"Printer X 1234"}, "", upToMac, Outcome::failed},
        {"unsupported model", printerAgent(kHost, "MDL:Scribe 100;"), {"Printer X 1234"}, "", all,
         Outcome::identified},
        {"lookup is case-sensitive", printerAgent(kHost, "MDL:printer x 1234;"),
         {"Printer X 1234"}, "", all, Outcome::identified},
        {"without parenthesis the model is not trimmed", printerAgent(kHost, "MDL:Printer Y 20 ;"),
         {"Printer Y 20 "}, line("Printer Y 20 ", "Printer Y 20 ", "lab-1", "MDL:Printer Y 20 ;"),
         all, Outcome::identified},
        {"parenthesised part leaves the shown name, stays in the URI",
         printerAgent(kHost, "MDL:Printer Z (net);"), {"Printer Z"},
         line("Printer Z (net)", "Printer Z", "lab-1", "MDL:Printer Z (net);"), all,
         Outcome::identified},
        {"lower-case token", printerAgent(kHost, "mdl:Printer Q;"), {"Printer Q"},
         line("Printer Q", "Printer Q", "lab-1", "mdl:Printer Q;"), all, Outcome::identified},
        {"MODEL: before MDL:", printerAgent(kHost, "MDL:Other;MODEL:Printer Q;"), {"Printer Q"},
         line("Printer Q", "Printer Q", "lab-1", "MDL:Other;MODEL:Printer Q;"), all,
         Outcome::identified},
        {"empty system name", printerAgent(kHost, "MDL:Printer Q;", ""), {"Printer Q"},
         line("Printer Q", "Printer Q", "", "MDL:Printer Q;"), all, Outcome::identified},
        {"system name cannot forge a line",
         printerAgent(kHost, "MDL:Printer Q;", "a\"b\nnetwork x \"y\" \"z"), {"Printer Q"},
         line("Printer Q", "Printer Q", "a\\\"b network x \\\"y\\\" \\\"z", "MDL:Printer Q;"), all,
         Outcome::identified},
        {"model bytes are Mac OS Roman", printerAgent(kHost, "MDL:Caf\x8E;"), {"Caf\xC3\xA9"},
         line("Caf\xC3\xA9", "Caf\xC3\xA9", "lab-1", "MDL:Caf\x8E;"), all, Outcome::identified},
        {"no system name", without(printerAgent(kHost, "MDL:Printer Q;"), kSysNameOid),
         {"Printer Q"}, "", {kDeviceIdOid, ifIndexOid(kHost), macOid("3"), kNameAndLocation,
                             kSysNameOid}, Outcome::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = report(&c.agent, c.models);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.asked, c.asked);
        EXPECT_EQ(r.outcome, c.outcome);
    }
}

TEST(PrinterReport, AnAgentWithoutLocationIsAskedForTheNameAlone) {
    ScriptedAgents::Values agent = printerAgent(kHost, "MDL:Printer Q;");
    agent.erase(kSysLocationOid);
    const Result r = report(&agent, {"Printer Q"});
    EXPECT_EQ(r.outcome, PrinterReport::Outcome::identified);
    EXPECT_EQ(r.printer.systemName, "lab-1");
    EXPECT_EQ(r.printer.location, "");
    // The joined question fails for lack of a location, so the name is asked for again by itself.
    // A missing location is tolerated and left empty, where a missing name fails the report.
    EXPECT_EQ(r.asked.back(), kSysNameOid);
}

TEST(PrinterReport, TheFoundPrinterCarriesWhatTheAgentSaid) {
    const ScriptedAgents::Values agent = printerAgent(kHost, "MFG:VQ;MDL:Writer 9000 (ABC);");
    // With no accepted models the writer stays silent, while the report still identifies the
    // printer.
    const Result r = report(&agent, {});
    ASSERT_EQ(r.outcome, PrinterReport::Outcome::identified);
    EXPECT_EQ(r.printer.address, kHost);
    // The parenthesised part is still there: cutting it off is left to the writer.
    EXPECT_EQ(r.printer.model, "Writer 9000 (ABC)");
    EXPECT_EQ(r.printer.parameters, kParams);
    EXPECT_EQ(r.printer.deviceId, "MFG:VQ;MDL:Writer 9000 (ABC);");
    EXPECT_EQ(r.printer.systemName, "lab-1");
    EXPECT_EQ(r.printer.location, "room 7");
    // The interface address comes from the report's constructor, not from the agent.
    EXPECT_EQ(r.printer.interfaceAddress.address, ipAddress("10.0.1.5").address);
    EXPECT_EQ(r.lines, "") << "an unsupported model gets no line";
}

TEST(PrinterReport, AHostThatNeverAnswersStaysPending) {
    const Result r = report(nullptr, {"Printer Q"});
    EXPECT_EQ(r.outcome, PrinterReport::Outcome::pending);
    // The next question waits for the first answer, so a silent host is asked just one within the
    // 20 rounds.
    EXPECT_EQ(r.asked, Strings{kDeviceIdOid});
}

}  // namespace
