#include "discovery/ACommonDiscoveryHandler.h"

#include <memory>
#include <string>
#include <vector>

#include "BSDMulticast.h"
#include "discovery/SlpV1Support.h"
#include "discovery/TransactionIdCounter.h"

using VQ::SNMP_Printing::BSDMulticast;
using VQ::SNMP_Printing::IPAddress;
using VQ::SNMP_Printing::ResponderInfo;

namespace {
constexpr uint8_t kDiscoveryTtl = 1;
constexpr uint32_t kBufferSize = 4096;
// The channel's wait, and the quiet time after which the request is sent again.
constexpr uint32_t kWaitMs = 500;
constexpr uint32_t kResendAfterMs = 500;
}  // namespace

ACommonDiscoveryHandler::ACommonDiscoveryHandler(const IPAddress& address)
    : interfaceAddress(address) {}

ACommonDiscoveryHandler::~ACommonDiscoveryHandler() {}

uint16_t ACommonDiscoveryHandler::nextXid() { return TransactionIdCounter::process().next(); }

bool ACommonDiscoveryHandler::runDiscovery() {
    startHandling();
    try {
        requestLoop();
    } catch (...) {
        try {
            stopHandling();
        } catch (...) {
            // The loop's own failure is the one worth passing on.
        }
        throw;
    }
    stopHandling();
    return true;
}

void ACommonDiscoveryHandler::requestLoop() {
    const auto channel = std::make_unique<BSDMulticast>(IPAddress(interfaceAddress));
    channel->setTimeout(kWaitMs);
    channel->open(kDiscoveryGroup, kDiscoveryPort, kDiscoveryTtl);
    const auto codec = std::make_unique<SlpV1Support>();

    std::vector<unsigned char> received(kBufferSize, 0);
    std::vector<unsigned char> request(kBufferSize, 0);
    std::string senderAddress;
    uint16_t senderPort = 0;

    for (;;) {
        uint32_t requestLength = 0;
        codec->encodeAttribRequest(kDiscoveryServiceType, nextXid(), request.data(), kBufferSize,
                                   requestLength);
        channel->sendDatagram(request.data(), static_cast<int32_t>(requestLength));
        uint32_t quietMs = 0;

        while (quietMs < kResendAfterMs) {
            if (channel->isDataAvailable()) {
                int32_t size = 0;
                channel->receiveDatagram(received.data(), static_cast<int32_t>(kBufferSize), size,
                                         senderAddress, senderPort);
                quietMs = 0;
                if (size == 0) continue;
                ResponderInfo info;
                info.address = senderAddress;
                if (!addResponder(info)) return;
            } else {
                quietMs += kWaitMs;
                if (!keepRunning()) return;
            }
        }
    }
}
