// What reportPrinter asks a host and which device line it prints, against a
// scripted SNMP agent that records every question.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DeviceIdentity.h"
#include "DeviceURI.h"
#include "SnmpSupport.h"
#include "ThreadSafeException.h"
#include "discovery/DiscoveryTestSupport.h"

namespace {

using VQ::SNMP_Printing::ThreadSafeException;
using Strings = std::vector<std::string>;

// An agent that knows a fixed set of values: a text or a byte string per OID.
// A question about anything else fails the way an agent that does not answer
// does.
class ScriptedAgent : public VQ::SNMP_Printing::SnmpSupport {
public:
    ScriptedAgent(std::map<std::string, std::string> values, Strings* asked)
        : values_(std::move(values)), asked_(asked) {}

    void getOIDText(const std::string& oid, std::string& value, const std::string& host,
                    int32_t port) override {
        value = lookUp(oid, host, port);
    }
    void getOIDValue(const std::string& oid, unsigned char* buffer, int32_t bufferSize,
                     int32_t* valueLength, const std::string& host, int32_t port) override {
        const std::string bytes = lookUp(oid, host, port);
        const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(bufferSize));
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), buffer);
        *valueLength = static_cast<int32_t>(n);
    }
    void setOID(const std::string&, const std::string&, const std::string&, int32_t) override {
        throw ThreadSafeException("discovery sets nothing");
    }
    void setOID(const std::string&, int32_t, const std::string&, int32_t) override {
        throw ThreadSafeException("discovery sets nothing");
    }
    void buildGetRequest(const std::string&, int32_t, unsigned char*, uint32_t,
                         uint32_t*) override {
        throw ThreadSafeException("not used by discovery");
    }
    void parseGetResponse(const void*, const unsigned char*, int32_t, unsigned char*, int32_t,
                          int32_t*) override {
        throw ThreadSafeException("not used by discovery");
    }

private:
    std::string lookUp(const std::string& oid, const std::string& host, int32_t port) {
        asked_->push_back(oid);
        if (port != 161) throw ThreadSafeException("asked on port " + std::to_string(port));
        const auto it = values_.find(oid);
        if (it == values_.end()) throw ThreadSafeException("Timeout: no answer from " + host);
        return it->second;
    }

    std::map<std::string, std::string> values_;
    Strings* asked_;
};

const std::string kHost = "10.0.1.20";
const std::string kDeviceId = VQ::SNMP_Printing::kDeviceIdOid;
const std::string kIfIndex = std::string(VQ::SNMP_Printing::kIfIndexOidPrefix) + kHost;
const std::string kMac = std::string(VQ::SNMP_Printing::kPhysAddressOidPrefix) + "3";
const std::string kSysName = VQ::SNMP_Printing::kSysNameOid;
const std::string kMacBytes("\x00\x1b\x78\x0a\x0b\x0c", 6);
const std::string kParams = "3:0.1b.78.a.b.c";

// A handler whose agent and output are the test's.
class ReportingHandler : public ANetworkPrinterHandler {
public:
    ReportingHandler(const VQ::SNMP_Printing::IPAddress& address,
                     std::shared_ptr<const ModelSet> models,
                     std::unique_ptr<VQ::SNMP_Printing::SnmpSupport> agent, std::FILE* out)
        : ANetworkPrinterHandler(address, nullptr, std::move(models), std::move(agent), out) {}
};

struct Report {
    std::string lines;
    Strings asked;
    std::string error;  // the text of what reportPrinter raised, if it did
};

Report report(std::map<std::string, std::string> agentValues, std::set<std::string> models) {
    Report result;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    const VQ::SNMP_Printing::IPAddress interface = vqip_test::ipAddress("10.0.1.5");
    {
        ReportingHandler handler(
            interface, std::make_shared<const std::set<std::string>>(std::move(models)),
            std::make_unique<ScriptedAgent>(std::move(agentValues), &result.asked), out.get());
        try {
            handler.reportPrinter(kHost);
        } catch (const std::exception& e) {
            result.error = e.what();
        }
    }
    // Read through the descriptor: only what was flushed counts.
    char buffer[4096];
    const ssize_t n = pread(fileno(out.get()), buffer, sizeof buffer, 0);
    if (n > 0) result.lines.assign(buffer, static_cast<std::size_t>(n));
    return result;
}

std::map<std::string, std::string> printer(const std::string& deviceId,
                                           const std::string& sysName = "lab-1",
                                           const std::string& mac = kMacBytes) {
    return {{kDeviceId, deviceId}, {kIfIndex, "3"}, {kMac, mac}, {kSysName, sysName}};
}

std::string line(const std::string& model, const std::string& shown, const std::string& info) {
    return "network " + buildDeviceURI(kHost, model, kParams).value() + " \"" + shown + "\" \"" +
           info + "\"\n";
}

TEST(PrinterReport, QuestionsAndDeviceLines) {
    const Strings all = {kDeviceId, kIfIndex, kMac, kSysName};
    const struct {
        const char* name;
        std::map<std::string, std::string> agent;
        std::set<std::string> models;
        std::string lines;
        Strings asked;
        bool raises;
    } cases[] = {
        {"supported printer",
         printer("MFG:Maker;MDL:Printer X 1234 (ABC);CMD:PCL;"),
         {"Printer X 1234"},
         line("Printer X 1234 (ABC)", "Printer X 1234", "lab-1"), all, false},
        {"empty identification costs one question", printer(""), {"Printer X 1234"}, "",
         {kDeviceId}, false},
        {"identification without a model still asks for the MAC",
         printer("MFG:Maker;CMD:PCL;"), {""}, "", {kDeviceId, kIfIndex, kMac}, false},
        {"five-byte MAC raises before the system name",
         printer("MDL:Printer X 1234;", "lab-1", kMacBytes.substr(0, 5)), {"Printer X 1234"}, "",
         {kDeviceId, kIfIndex, kMac}, true},
        {"unsupported model", printer("MDL:Scribe 100;"), {"Printer X 1234"}, "", all, false},
        {"lookup is case-sensitive", printer("MDL:printer x 1234;"), {"Printer X 1234"}, "", all,
         false},
        {"without parenthesis the model is not trimmed", printer("MDL:Printer Y 20 ;"),
         {"Printer Y 20 "}, line("Printer Y 20 ", "Printer Y 20 ", "lab-1"), all, false},
        {"parenthesised part leaves the shown name, stays in the URI",
         printer("MDL:Printer Z (net);"), {"Printer Z"},
         line("Printer Z (net)", "Printer Z", "lab-1"), all, false},
        {"lower-case token", printer("mdl:Printer Q;"), {"Printer Q"},
         line("Printer Q", "Printer Q", "lab-1"), all, false},
        {"MODEL: before MDL:", printer("MDL:Other;MODEL:Printer Q;"), {"Printer Q"},
         line("Printer Q", "Printer Q", "lab-1"), all, false},
        {"empty system name", printer("MDL:Printer Q;", ""), {"Printer Q"},
         line("Printer Q", "Printer Q", ""), all, false},
        {"system name cannot forge a line", printer("MDL:Printer Q;", "a\"b\nnetwork x \"y\" \"z"),
         {"Printer Q"}, line("Printer Q", "Printer Q", "a\\\"b network x \\\"y\\\" \\\"z"), all,
         false},
        {"model bytes are Mac OS Roman", printer("MDL:Caf\x8E;"), {"Caf\xC3\xA9"},
         line("Caf\xC3\xA9", "Caf\xC3\xA9", "lab-1"), all, false},
        {"no answer at all", {}, {"Printer Q"}, "", {kDeviceId}, true},
        {"no system name", {{kDeviceId, "MDL:Printer Q;"}, {kIfIndex, "3"}, {kMac, kMacBytes}},
         {"Printer Q"}, "", all, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Report r = report(c.agent, c.models);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.asked, c.asked);
        EXPECT_EQ(!r.error.empty(), c.raises) << r.error;
    }
}

TEST(PrinterReport, WithoutSnmpAccessTheHostIsNotReported) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    const VQ::SNMP_Printing::IPAddress interface = vqip_test::ipAddress("10.0.1.5");
    ReportingHandler handler(interface, std::make_shared<const std::set<std::string>>(), nullptr,
                             out.get());
    EXPECT_THROW(handler.reportPrinter(kHost), ThreadSafeException);
    EXPECT_EQ(std::ftell(out.get()), 0);
}

}  // namespace
