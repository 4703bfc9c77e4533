#ifndef VQIP_DEVICE_DISCOVERY_H
#define VQIP_DEVICE_DISCOVERY_H

#include <pappl/pappl.h>

#include <chrono>
#include <string>
#include <vector>

#include "discovery/DiscoveryListener.h"
#include "snmp/SnmpSettings.h"

// The application's device list: the project's discovery (SLP, then each
// answering host's SNMP identity, SNMPv3 when configured) for a few seconds,
// one device per printer however many answers name it (a printer is its
// interface index, MAC address and model), each with the device URI the
// backend lists. A printer is offered when its device ID names a language
// the application speaks.
//     std::vector<DiscoveredPrinter> found = DeviceDiscovery::discover(settings.snmp);
namespace DeviceDiscovery {

inline constexpr std::chrono::seconds kBrowseTime{5};

// The supported printers found, each once, in the order they answered.
std::vector<DiscoveredPrinter> discover(const VQ::SNMP_Printing::SnmpSettings& snmp,
                                        std::chrono::steady_clock::duration browseTime = kBrowseTime);

// PAPPL's list callback: each printer found to `cb`, with the application's
// default SNMP settings; failures to `errorCb`.
bool list(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t errorCb, void* errorData);

}  // namespace DeviceDiscovery

#endif
