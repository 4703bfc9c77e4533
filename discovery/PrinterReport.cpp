/*
 * Identifies one host through a chain of asynchronous SNMP questions, in which each step either
 * asks the next one or sets the final outcome. Questions go out through ask(), which applies the
 * common failure rules before a step sees the answer. The callbacks hold a pointer to the report,
 * so it must stay alive while a question is under way.
 */
#include "discovery/PrinterReport.h"

#include <optional>

#include "printer/DeviceIdentity.h"
#include "uri/MacRomanText.h"

using VQ::SNMP_Printing::SnmpAnswer;

namespace {

constexpr int32_t kSnmpPort = 161;
constexpr const char* kSysLocationOid = "1.3.6.1.2.1.1.6.0";

}  // namespace

PrinterReport::PrinterReport(std::string address,
                             const VQ::SNMP_Printing::IPAddress& interfaceAddress)
    : address_(std::move(address)) {
    printer_.interfaceAddress = interfaceAddress;
}

void PrinterReport::start(VQ::SNMP_Printing::SnmpAsyncSupport& snmp) {
    snmp_ = &snmp;
    ask({VQ::SNMP_Printing::kDeviceIdOid}, &PrinterReport::onDeviceId);
}

void PrinterReport::ask(const std::vector<std::string>& oids, Step next) {
    snmp_->get(address_, kSnmpPort, oids, [this, next, count = oids.size()](const SnmpAnswer& answer) {
        // One value per OID is required here, which lets the steps index values without checking
        // the size.
        if (!answer.answered || answer.values.size() != count) {
            // Tested before the sysName retry, so refused credentials end the report at once.
            if (answer.refused) {
                refusal_ = answer.error;
                outcome_ = Outcome::failed;
                return;
            }
            // A failed sysName-and-sysLocation question may be the agent
            // lacking sysLocation; sysName alone decides.
            if (next == &PrinterReport::onNameAndLocation && !answer.timedOut) {
                // A timeout does not lead here, since a silent agent would likely just cost
                // another wait. The retry cannot loop: its step is onNameOnly, which fails the
                // condition above.
                ask({VQ::SNMP_Printing::kSysNameOid}, &PrinterReport::onNameOnly);
                return;
            }
            outcome_ = Outcome::failed;
            return;
        }
        (this->*next)(answer);
    });
}

void PrinterReport::onDeviceId(const SnmpAnswer& answer) {
    printer_.deviceId = answer.values[0].text;
    if (printer_.deviceId.empty()) {
        outcome_ = Outcome::notAPrinter;
        return;
    }
    // The dotted address completes the OID, its four numbers being the row index.
    ask({VQ::SNMP_Printing::kIfIndexOidPrefix + address_}, &PrinterReport::onIfIndex);
}

void PrinterReport::onIfIndex(const SnmpAnswer& answer) {
    // Holds the bare interface index for now; onMac() needs it in that form before replacing it
    // with index and MAC together.
    parameters_ = answer.values[0].text;
    ask({VQ::SNMP_Printing::kPhysAddressOidPrefix + parameters_}, &PrinterReport::onMac);
}

void PrinterReport::onMac(const SnmpAnswer& answer) {
    const std::string& bytes = answer.values[0].text;
    // The type is tested besides the length, because a number given as six digits would also be
    // six bytes long.
    if (!answer.values[0].octetString ||
        bytes.size() != static_cast<std::size_t>(VQ::SNMP_Printing::kMacAddressLength)) {
        unreadable_ = "The interface address that " + address_ + " reports cannot be read";
        outcome_ = Outcome::failed;
        return;
    }
    unsigned char mac[VQ::SNMP_Printing::kMacAddressLength];
    for (int i = 0; i < VQ::SNMP_Printing::kMacAddressLength; ++i)
        mac[i] = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    // Index 2 with the bytes 72 35 b7 b6 3b 43 (hex) becomes "2:72.35.b7.b6.3b.43".
    parameters_ = VQ::SNMP_Printing::macParameterText(parameters_, mac);

    const std::string& id = printer_.deviceId;
    const auto model = VQ::SNMP_Printing::extractModel(
        VQ::SNMP_Printing::ignorecase_string(id.data(), id.size()));
    model_.assign(model.data(), model.size());
    if (model_.empty()) {
        outcome_ = Outcome::notAPrinter;
        return;
    }
    ask({VQ::SNMP_Printing::kSysNameOid, kSysLocationOid}, &PrinterReport::onNameAndLocation);
}

void PrinterReport::onNameAndLocation(const SnmpAnswer& answer) {
    printer_.systemName = answer.values[0].text;
    printer_.location = answer.values[1].text;
    identify();
}

// location stays empty on this path.
void PrinterReport::onNameOnly(const SnmpAnswer& answer) {
    printer_.systemName = answer.values[0].text;
    identify();
}

void PrinterReport::identify() {
    // Printers report their texts in Mac OS Roman.
    const std::optional<std::string> address = macRomanToUTF8(address_);
    const std::optional<std::string> parameters = macRomanToUTF8(parameters_);
    const std::optional<std::string> model = macRomanToUTF8(model_);
    // All three must convert before any is stored, so printer_ never holds a partly converted
    // identity.
    if (!address || !parameters || !model) {
        outcome_ = Outcome::notAPrinter;
        return;
    }
    printer_.address = *address;
    printer_.parameters = *parameters;
    printer_.model = *model;
    outcome_ = Outcome::identified;
}
