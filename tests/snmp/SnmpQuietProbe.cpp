// Runs SNMP operations of every kind, successful and failing, and writes
// nothing itself: whatever appears on its standard output or error came from
// the SNMP library. The exit status tells the test what went wrong:
// 0 all as expected, 2 a wrong result, 3 the locale changed.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "snmp/SnmpSettings.h"
#include "snmp/SnmpSupport.h"
#include "foundation/ThreadSafeException.h"

using namespace VQ::SNMP_Printing;

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int32_t port = std::atoi(argv[1]);
    const std::string expectedName = argv[2];
    IPAddress loopback;
    loopback.address = 0x7F000001;
    // A program takes its settings from where it likes; this one as the backend does.
    const char* configured = std::getenv("VQIP_SNMP_COMMUNITY");
    const std::string community = configured && *configured ? configured : kDefaultSnmpCommunity;
    auto snmp = getSnmpImpl(1, community, loopback);
    auto snmp2c = getSnmpImpl(2, community, loopback);
    int failures = 0;
    auto expectFailure = [&](auto operation) {
        try {
            operation();
            ++failures;
        } catch (const ThreadSafeException&) {
        }
    };

    std::string value;
    snmp->getOIDText("1.3.6.1.2.1.1.5.0", value, "127.0.0.1", port);
    if (value != expectedName) ++failures;
    snmp2c->getOIDText("1.3.6.1.2.1.1.5.0", value, "127.0.0.1", port);
    if (value != expectedName) ++failures;
    expectFailure([&] { snmp->getOIDText("1.3.6.1.4.1.32473.99.42.0", value, "127.0.0.1", port); });
    expectFailure([&] { snmp->getOIDText("sysName.0", value, "127.0.0.1", port); });
    expectFailure([&] { snmp->setOID("1.3.6.1.2.1.1.5.0", 3, "127.0.0.1", port); });
    expectFailure([&] { snmp->getOIDText("1.3.6.1.2.1.1.5.0", value, "127.0.0.1", 0); });

    unsigned char message[4096];
    uint32_t length = 0;
    snmp->buildGetRequest("1.3.6.1.2.1.1.5.0", 1, message, sizeof message, &length);
    unsigned char valueBuffer[64];
    int32_t valueLength = 0;
    expectFailure([&] {
        snmp->parseGetResponse(nullptr, message, static_cast<int32_t>(length), valueBuffer,
                               sizeof valueBuffer, &valueLength);
    });
    // Damaged messages make the parser complain, if it may.
    for (uint32_t cut = 1; cut < length; ++cut)
        expectFailure([&] {
            snmp->parseGetResponse(nullptr, message, static_cast<int32_t>(cut), valueBuffer,
                                   sizeof valueBuffer, &valueLength);
        });
    message[1] = 0x7F;
    expectFailure([&] {
        snmp->parseGetResponse(nullptr, message, static_cast<int32_t>(length), valueBuffer,
                               sizeof valueBuffer, &valueLength);
    });
    const unsigned char version3[] = {0x30, 0x0B, 0x02, 0x01, 0x03, 0x30, 0x06, 0x02,
                                      0x01, 0x01, 0x02, 0x01, 0x00, 0x04, 0x00};
    expectFailure([&] {
        snmp->parseGetResponse(nullptr, version3, sizeof version3, valueBuffer, sizeof valueBuffer,
                               &valueLength);
    });

    if (failures) return 2;
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    if (!locale || std::strcmp(locale, "C") != 0) return 3;
    return 0;
}
