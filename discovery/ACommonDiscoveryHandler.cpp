#include "discovery/ACommonDiscoveryHandler.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FailureLog.h"
#include "discovery/BSDMulticast.h"
#include "discovery/SlpV1Support.h"
#include "discovery/TransactionIdCounter.h"

using VQ::SNMP_Printing::FailureLog;
using VQ::SNMP_Printing::BSDMulticast;
using VQ::SNMP_Printing::IPAddress;
using VQ::SNMP_Printing::ResponderInfo;

namespace {
constexpr uint8_t kDiscoveryTtl = 1;
constexpr uint32_t kBufferSize = 4096;
// The longest wait of the channel, and the request period.
constexpr uint32_t kWaitMs = 500;
constexpr std::chrono::milliseconds kRequestEvery{500};
}  // namespace

ACommonDiscoveryHandler::ACommonDiscoveryHandler(const IPAddress& address)
    : interfaceAddress(address) {}

ACommonDiscoveryHandler::~ACommonDiscoveryHandler() {}

uint16_t ACommonDiscoveryHandler::nextXid() { return TransactionIdCounter::process().next(); }

bool ACommonDiscoveryHandler::runDiscovery() {
    startHandling();
    try {
        requestLoop();
    } catch (const std::exception&) {
        try {
            stopHandling();
        } catch (const std::exception&) {
            // The loop's own failure is the one passed on; this one is only told.
            FailureLog::dropped("Discovery on " + VQ::SNMP_Printing::dottedText(interfaceAddress) + " did not stop cleanly");
        }
        throw;
    }
    stopHandling();
    return true;
}

void ACommonDiscoveryHandler::requestLoop() {
    using Clock = std::chrono::steady_clock;
    const auto channel = std::make_unique<BSDMulticast>(IPAddress(interfaceAddress));
    channel->open(kDiscoveryGroup, kDiscoveryPort, kDiscoveryTtl);
    const auto codec = std::make_unique<SlpV1Support>();

    std::vector<unsigned char> received(kBufferSize, 0);
    std::vector<unsigned char> request(kBufferSize, 0);
    std::string senderAddress;
    uint16_t senderPort = 0;

    // Requests go out by the clock, answers or not, and every pass asks
    // whether to stop: a stream of datagrams (empty ones included) neither
    // holds the next request back nor keeps the loop from ending.
    auto nextRequest = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        if (now >= nextRequest) {
            uint32_t requestLength = 0;
            codec->encodeAttribRequest(kDiscoveryServiceType, nextXid(), request.data(),
                                       kBufferSize, requestLength);
            channel->sendDatagram(request.data(), static_cast<int32_t>(requestLength));
            nextRequest += kRequestEvery;
            // After a stall the next request follows one period later, not in a burst.
            if (nextRequest <= now) nextRequest = now + kRequestEvery;
        }
        const auto untilNext =
            std::chrono::ceil<std::chrono::milliseconds>(nextRequest - Clock::now()).count();
        channel->setTimeout(static_cast<uint32_t>(std::clamp<long long>(untilNext, 0, kWaitMs)));

        if (!channel->isDataAvailable()) {
            if (!keepRunning()) return;
            continue;
        }
        int32_t size = 0;
        channel->receiveDatagram(received.data(), static_cast<int32_t>(kBufferSize), size,
                                 senderAddress, senderPort);
        if (size == 0) {
            if (!keepRunning()) return;
            continue;
        }
        ResponderInfo info;
        info.address = senderAddress;
        if (!addResponder(info)) return;
    }
}
