#ifndef VQ_PRINTER_REPORT_H
#define VQ_PRINTER_REPORT_H

#include <string>
#include <vector>

#include "snmp/SnmpAsyncSupport.h"
#include "discovery/FoundPrinter.h"

// The questions that identify one answering host, asked one after another
// through an asynchronous SNMP access, always in this order and at port 161:
//   1. the device ID; empty: no printer (1 exchange);
//   2. the interface index of the host's address, then 3. that interface's
//      MAC, which must be 6 bytes;
//   then the model of the device ID; empty: no printer (3 exchanges);
//   4. sysName and sysLocation in one GET (4 exchanges); an agent without
//      sysLocation is asked for sysName alone.
// Any failed exchange fails the report. The addresses, model and parameter
// string are read as Mac OS Roman; one that cannot be read is no printer.
//     PrinterReport report("10.0.0.7", interfaceAddress);
//     report.start(snmp);  ... snmp.runOnce(...) until report.outcome() != pending
class PrinterReport {
public:
    enum class Outcome { pending, identified, notAPrinter, failed };

    PrinterReport(std::string address, const VQ::SNMP_Printing::IPAddress& interfaceAddress);
    PrinterReport(const PrinterReport&) = delete;
    PrinterReport& operator=(const PrinterReport&) = delete;

    // Sends the first question. `snmp` must outlive the report's questions.
    void start(VQ::SNMP_Printing::SnmpAsyncSupport& snmp);

    Outcome outcome() const { return outcome_; }
    const std::string& address() const { return address_; }
    // Filled once the outcome is identified.
    const FoundPrinter& printer() const { return printer_; }
    // A failed report whose host answered what cannot be read says so here
    // (empty when the host did not answer at all).
    const std::string& unreadable() const { return unreadable_; }
    // Why the host refused the SNMPv3 credentials, when it failed for that.
    const std::string& refusal() const { return refusal_; }

private:
    using Step = void (PrinterReport::*)(const VQ::SNMP_Printing::SnmpAnswer&);

    void ask(const std::vector<std::string>& oids, Step next);
    void onDeviceId(const VQ::SNMP_Printing::SnmpAnswer& answer);
    void onIfIndex(const VQ::SNMP_Printing::SnmpAnswer& answer);
    void onMac(const VQ::SNMP_Printing::SnmpAnswer& answer);
    void onNameAndLocation(const VQ::SNMP_Printing::SnmpAnswer& answer);
    void onNameOnly(const VQ::SNMP_Printing::SnmpAnswer& answer);
    void identify();

    std::string address_;
    VQ::SNMP_Printing::SnmpAsyncSupport* snmp_ = nullptr;
    Outcome outcome_ = Outcome::pending;
    std::string model_;  // the agent's bytes
    std::string parameters_;
    FoundPrinter printer_;
    std::string unreadable_;
    std::string refusal_;
};

#endif
