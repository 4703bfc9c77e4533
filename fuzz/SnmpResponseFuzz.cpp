// Feeds arbitrary bytes to parseGetResponse as SNMPv1 and as SNMPv2c: it must
// never crash, must copy no more than the buffer takes, and must leave the
// length alone whenever it refuses a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "snmp/SnmpPlusPlus.h"
#include "foundation/ThreadSafeException.h"

using VQ::SNMP_Printing::IPAddress;
using VQ::SNMP_Printing::SnmpPlusPlus;
using VQ::SNMP_Printing::ThreadSafeException;

namespace {

const int32_t kUntouched = -12345;
const unsigned char kGuard = 0xA5;

void parseAs(SnmpPlusPlus& snmp, const uint8_t* data, size_t size, int32_t capacity) {
    unsigned char value[64 + 8];
    std::memset(value, kGuard, sizeof value);
    int32_t length = kUntouched;
    try {
        snmp.parseGetResponse(nullptr, data, static_cast<int32_t>(size), value, capacity, &length);
    } catch (const ThreadSafeException&) {
        if (length != kUntouched) std::abort();
        return;
    }
    if (size > SnmpPlusPlus::kMaxMessageSize) std::abort();
    if (length < 0 || length > capacity) std::abort();
    for (size_t i = static_cast<size_t>(capacity); i < sizeof value; ++i)
        if (value[i] != kGuard) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SnmpPlusPlus v1(1, "vortex", IPAddress{});
    static SnmpPlusPlus v2c(2, "vortex", IPAddress{});
    // The last byte, when there is one, picks a buffer size from 0 to 64.
    const int32_t capacity = size ? data[size - 1] % 65 : 16;
    parseAs(v1, data, size, capacity);
    parseAs(v2c, data, size, capacity);
    return 0;
}
