#include "discovery/ANetworkPrinterHandler.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <system_error>

#include "DeviceIdentity.h"
#include "DeviceURI.h"
#include "MacRomanText.h"
#include "ScopedLock.h"
#include "SnmpTcpPrinter.h"
#include "ThreadSafeException.h"
#include "discovery/ASLPPrinterBrowser.h"
#include "discovery/DeviceLine.h"

using VQ::SNMP_Printing::Mutex;
using VQ::SNMP_Printing::ResponderInfo;
using VQ::SNMP_Printing::ScopedLock;
using VQ::SNMP_Printing::ThreadSafeException;

namespace {

constexpr int32_t kSnmpVersion1 = 1;
constexpr int32_t kSnmpPort = 161;
// The longest URI or model name a device line carries, with its zero byte.
constexpr std::size_t kFieldBufferSize = 1024;

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Space, tab, and the no-break space of Mac OS Roman (UTF-8 C2 A0).
const char* const kWhiteSpace[] = {" ", "\t", "\xC2\xA0"};

std::string trimWhiteSpace(std::string text) {
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const std::string space : kWhiteSpace) {
            if (text.compare(0, space.size(), space) == 0) {
                text.erase(0, space.size());
                trimmed = true;
            }
            if (text.size() >= space.size() &&
                text.compare(text.size() - space.size(), space.size(), space) == 0) {
                text.erase(text.size() - space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

// The part before the first "(", trimmed; a model without "(" stays whole.
std::string cleanModelName(const std::string& model) {
    const std::string::size_type paren = model.find('(');
    if (paren == std::string::npos) return model;
    return trimWhiteSpace(model.substr(0, paren));
}

}  // namespace

ANetworkPrinterHandler::ANetworkPrinterHandler(const VQ::SNMP_Printing::IPAddress& address,
                                               const ASLPPrinterBrowser* owner,
                                               std::shared_ptr<const ModelSet> models)
    : ANetworkPrinterHandler(address, owner, std::move(models),
                             VQ::SNMP_Printing::getSnmpImpl(
                                 kSnmpVersion1, VQ::SNMP_Printing::snmpCommunitySetting(), address),
                             stdout) {}

ANetworkPrinterHandler::ANetworkPrinterHandler(
    const VQ::SNMP_Printing::IPAddress& address, const ASLPPrinterBrowser* owner,
    std::shared_ptr<const ModelSet> models,
    std::unique_ptr<VQ::SNMP_Printing::SnmpSupport> access, std::FILE* lines)
    : ACommonDiscoveryHandler(address),
      browser(owner),
      supportedModels(std::move(models)),
      snmpAccess(std::move(access)),
      deviceLines(lines) {}

ANetworkPrinterHandler::~ANetworkPrinterHandler() {
    if (!workerThread.joinable()) return;
    try {
        stopHandling();
    } catch (...) {
        // The worker is told through the flag as well; joining is what matters.
    }
    if (workerThread.joinable()) workerThread.join();
}

bool ANetworkPrinterHandler::addResponder(ResponderInfo& info) {
    ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
    if (std::find(pendingAddresses.begin(), pendingAddresses.end(), info.address) ==
        pendingAddresses.end()) {
        pendingAddresses.push_back(info.address);
    }
    condition.signal();
    return keepRunning();
}

bool ANetworkPrinterHandler::keepRunning() {
    const bool stopped = browser == nullptr || browser->isStopped();
    if (stopped) stopRequested.store(true);
    return !stopped;
}

void ANetworkPrinterHandler::startHandling() {
    try {
        workerThread = std::thread([this] {
            try {
                workerLoop();
            } catch (...) {
                // A failed wait ends the worker; discovery on this interface
                // simply finds nothing more.
            }
        });
    } catch (const std::system_error&) {
        throw ThreadSafeException("Can't create handler thread");
    }
}

void ANetworkPrinterHandler::stopHandling() {
    {
        ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
        stopRequested.store(true);
        condition.signal();
    }
    if (workerThread.joinable()) workerThread.join();
}

bool ANetworkPrinterHandler::stopHasBeenAsked() const {
    return stopRequested.load() || browser == nullptr || browser->isStopped();
}

bool ANetworkPrinterHandler::takeNext(std::string& address, bool& last, bool& stopping) {
    ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
    if (!stopRequested.load() && pendingAddresses.empty()) condition.wait(mutex);
    if (stopRequested.load() && pendingAddresses.empty()) return false;
    address.clear();
    if (!pendingAddresses.empty()) {
        address = pendingAddresses.front();
        pendingAddresses.pop_front();
    }
    last = stopRequested.load() && pendingAddresses.empty();
    stopping = stopHasBeenAsked();
    return true;
}

void ANetworkPrinterHandler::workerLoop() {
    for (;;) {
        std::string address;
        bool last = false;
        bool stopping = false;
        if (!takeNext(address, last, stopping)) return;
        handle(address, stopping);
        if (last) return;
    }
}

void ANetworkPrinterHandler::handle(const std::string& address, bool stopping) {
    if (address.empty() || contains(handledAddresses, address)) return;
    // Retries are for the time the browser runs; after that only new hosts.
    if (stopping && triedAddresses.count(address) != 0) return;
    handledAddresses.push_back(address);
    triedAddresses.insert(address);
    try {
        reportPrinter(address);
    } catch (const std::exception&) {
        // No answer or a bad one: forget the host, so its next answer retries.
        handledAddresses.erase(std::find(handledAddresses.begin(), handledAddresses.end(), address));
    }
}

bool ANetworkPrinterHandler::isModelSupported(const std::string& name) const {
    return supportedModels != nullptr && supportedModels->count(name) != 0;
}

void ANetworkPrinterHandler::reportPrinter(const std::string& address) {
    using VQ::SNMP_Printing::ignorecase_string;

    if (!snmpAccess) {
        throw ThreadSafeException("ANetworkPrinterHandler::reportPrinter() Can't access SNMP support!");
    }
    std::string deviceId;
    snmpAccess->getOIDText(VQ::SNMP_Printing::kDeviceIdOid, deviceId, address, kSnmpPort);
    if (deviceId.empty()) return;

    const std::string params = VQ::SNMP_Printing::SnmpTcpPrinter::getMacAddressParams(
        snmpAccess.get(), address, kSnmpPort);

    const ignorecase_string model =
        VQ::SNMP_Printing::extractModel(ignorecase_string(deviceId.data(), deviceId.size()));
    if (model.empty()) return;

    std::string systemName;
    snmpAccess->getOIDText(VQ::SNMP_Printing::kSysNameOid, systemName, address, kSnmpPort);

    // Printers report their texts in Mac OS Roman.
    const std::optional<std::string> addressText = macRomanToUTF8(address);
    const std::optional<std::string> paramsText = macRomanToUTF8(params);
    const std::optional<std::string> modelText =
        macRomanToUTF8(std::string(model.data(), model.size()));
    if (!addressText || !paramsText || !modelText) return;

    const std::string cleanedName = cleanModelName(*modelText);
    if (!isModelSupported(cleanedName)) return;

    const std::optional<std::string> uri = buildDeviceURI(*addressText, *modelText, *paramsText);
    if (!uri) return;
    if (uri->size() >= kFieldBufferSize || cleanedName.size() >= kFieldBufferSize) return;

    writeDeviceLine(deviceLines, formatDeviceLine(*uri, cleanedName, systemName));
}
