#include "backend/PrinterReach.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "printer/ABackendPrinter.h"
#include "uri/DeviceURI.h"
#include "foundation/ThreadSafeException.h"
#include "job/JobFailure.h"
#include "net/linux/SocketSupport.h"
#include "net/linux/TcpLiveness.h"
#include "printer/DeviceIdentity.h"
#include "uri/MacRomanText.h"
#include "snmp/SnmpPlusPlus.h"
#include "snmp/SnmpSupport.h"
#include "foundation/ignorecase_traits.h"
#include "snmp/SnmpSecurity.h"

using namespace VQ::SNMP_Printing;
using VQ::SNMP_Printing::Status;

namespace {

const char kWrongPrinter[] = "The printer at this address is not the queue's printer";
const char kNameNotResolved[] = "The printer's host name cannot be resolved";
const char kCancelledBeforeReached[] = "The job was cancelled before the printer could be reached";

// Whether the model the agent reports is the URI's, ignoring case as the
// parameter check does; a URI without a model takes any.
bool sameModel(ABackendPrinter& printer, const std::string& model) {
    if (model.empty()) return true;
    const std::optional<std::string> reported = macRomanToUTF8(printer.getModel());
    return reported && ignorecase_string(reported->c_str()) == model.c_str();
}

// One exchange with the short timeout, with the printer's own SNMP settings
// (with version 3 nothing may leave as SNMPv1): whether an agent answers the
// device ID through `home` (the full check follows). An agent that refuses
// the credentials is not taken for the printer here, so the queue's jobs
// still go where the printer was last found.
bool answersQuickly(const IPAddress& home, const std::string& address, const SnmpSettings& settings) {
    try {
        SnmpPlusPlus snmp(settings, home, 0);
        std::string value;
        snmp.getOIDText(kDeviceIdOid, value, address, ABackendPrinter::kSnmpPort);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The printer through the first interface that reaches it, or null and why
// not. Only an agent that answered with other parameters or another model
// makes that final: another device has the address (an interface that got no
// answer says nothing).
std::unique_ptr<ABackendPrinter> findPrinter(const std::string& address, const std::string& model,
                                             const std::string& params, const SnmpSettings& snmp,
                                             PrinterReach::Check check, ReachOutcome& failure, bool& otherPrinter) {
    otherPrinter = false;
    std::vector<IPAddress> interfaces;
    // No interface up yet is a printer not reached yet.
    if (!CopyIPAddressListSCF(interfaces) || interfaces.empty()) {
        failure = ReachOutcome::notResponding(ENETDOWN);
        return nullptr;
    }
    for (const IPAddress& home : interfaces) {
        if (check == PrinterReach::Check::Short && !answersQuickly(home, address, snmp)) continue;
        try {
            auto printer = std::make_unique<ABackendPrinter>(home, address, model, params, snmp);
            // Any agent can claim the parameter string: the model must agree
            // too before a byte of the job goes there.
            if (params.empty() || sameModel(*printer, model)) return printer;
            otherPrinter = true;
        } catch (const ParametersMismatchException&) {
            otherPrinter = true;
        } catch (const SnmpCredentialsRefused& e) {
            // An agent that refuses the credentials answered: it is no printer
            // that is off, and trying again changes nothing.
            failure = ReachOutcome::final(e.what(), 0, Status::Kind::credentialsRefused);
            return nullptr;
        } catch (const std::exception&) {
            // No answer through this interface; try the next. The job says
            // the printer is not responding when none answers.
        }
    }
    failure = otherPrinter ? ReachOutcome::final(kWrongPrinter, 0, Status::Kind::otherPrinter)
                           : ReachOutcome::notResponding(ETIMEDOUT);
    return nullptr;
}

// One variable of the printer's agent, asked with one retry: the page count
// read when the job starts decides how it is billed.
PageCounter::Ask askAgentOf(const ConnectedPrinter::Agent& agent) {
    std::shared_ptr<SnmpSupport> snmp;
    try {
        snmp = agent.open(1);
    } catch (const std::exception&) {
        // Without a session the job is billed a page per copy.
        return nullptr;
    }
    return [snmp, host = agent.host, port = agent.port](const std::string& oid) -> std::optional<SnmpVariable> {
        try {
            std::vector<SnmpVariable> answer = snmp->getVariables({oid}, false, host, port);
            // An answer about another variable is no answer.
            if (answer.size() != 1 || answer[0].oid != oid) return std::nullopt;
            return answer[0];
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
}

}  // namespace

PrinterReach PrinterReach::fromURI(const std::string& uri, const PrinterSettings& settings) {
    const std::optional<DeviceURIDict> dict = parseDeviceURI(uri);
    if (!dict) throw ThreadSafeException("Parsing URI dict Error");
    std::string address;
    std::string model;
    std::string params;
    // A missing or over-long component reads as empty.
    getDictString(*dict, "Address", address);
    getDictString(*dict, "Model", model);
    // Empty parameters skip the identity check: only a URI without them
    // may do that, never one whose parameters cannot be read.
    if (!getDictString(*dict, "Params", params)) {
        const DeviceURIDict encoded = *splitDeviceURI(uri);
        const auto written = encoded.find("Params");
        if (written != encoded.end() && !written->second.empty())
            throw JobFailure("The device URI's parameter string cannot be decoded", 0, Status::Kind::invalidSetting);
    }
    return PrinterReach(std::move(address), std::move(model), std::move(params), settings.print.printerResponseLimit,
                        settings.snmp);
}

PrinterReach::PrinterReach(std::string address, std::string model, std::string params,
                           std::chrono::seconds responseLimit, SnmpSettings snmp)
    : address_(std::move(address)),
      model_(std::move(model)),
      params_(std::move(params)),
      responseLimit_(responseLimit),
      snmp_(std::move(snmp)) {}

ReachOutcome PrinterReach::at(const std::string& address, Check check, bool& otherPrinter) const {
    ReachOutcome failure;
    std::unique_ptr<ABackendPrinter> printer =
        findPrinter(address, model_, params_, snmp_, check, failure, otherPrinter);
    if (!printer) return failure;
    try {
        const std::function<bool()> cancelled = cancelled_;
        printer->openConnection([cancelled] { return !cancelled || !cancelled(); });
    } catch (const HostNotAvailableException& e) {
        if (e.systemError() == ECANCELED) return ReachOutcome::final(kCancelledBeforeReached, 0, Status::Kind::cancelled);
        // A refusal is a printer busy with another computer's job; anything
        // else (no route, no answer, a name that does not resolve yet) is a
        // printer not there.
        if (e.systemError() == ECONNREFUSED) return ReachOutcome::busy(ECONNREFUSED);
        if (e.systemError() == 0) return ReachOutcome::notResponding(0, kNameNotResolved);
        ReachOutcome silent = ReachOutcome::notResponding(e.systemError());
        silent.identified = true;
        return silent;
    }
    TcpLivenessSettings liveness;
    liveness.unacknowledgedLimit = responseLimit_;
    const int fd = printer->connectionDescriptor();
    // Without these the job still prints; it only notices a vanished printer later.
    applyTcpLiveness(fd, liveness);
    ABackendPrinter* raw = printer.get();
    ConnectedPrinter connected;
    if (replies_) {
        printer->setReceivedSink(replies_);
        connected.readBack = [raw] { raw->passReceived(); };
    }
    connected.agent.host = printer->getAddress();
    connected.agent.port = printer->getSnmpPort();
    connected.agent.open = [raw](int retries) { return raw->newSnmpAccess(retries); };
    connected.askAgent = askAgentOf(connected.agent);
    connected.isOpen = [raw] { return raw->isConnected(); };
    // Only the job's watch thread asks, so the guard needs no lock.
    auto guard = std::make_shared<PausedPrinterGuard>(liveness.unacknowledgedLimit);
    connected.transfer = [raw, guard](TcpTransfer& into, ConnectedPrinter::AgentSilence agentSilence) {
        std::optional<std::chrono::milliseconds> silence;
        if (agentSilence) silence = std::chrono::duration_cast<std::chrono::milliseconds>(*agentSilence);
        return guard->update(raw->connectionDescriptor(), into, silence);
    };
    connected.responseLimit = liveness.unacknowledgedLimit;
    connected.abandon = [raw] {
        resetOnClose(raw->connectionDescriptor());
        raw->shutdownConnection(2);
    };
    connected.printer = std::move(printer);
    return ReachOutcome::connected(std::move(connected));
}
