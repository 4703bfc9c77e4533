// Feeds arbitrary bytes to the SLP attribute-reply decoder: it must never
// crash, and whenever it refuses a reply it must leave no attributes behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/ThreadSafeException.h"
#include "discovery/SlpV1Support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SlpV1Support codec;
    // No attribute name holds "=", so this entry can only be a leftover.
    SlpSupport::AttributeMap attributes = {{"left=over", "stale"}};
    try {
        codec.decodeAttribReply(data, static_cast<uint32_t>(size), attributes);
    } catch (const VQ::SNMP_Printing::ThreadSafeException&) {
        if (!attributes.empty()) std::abort();
        return 0;
    }
    if (attributes.count("left=over") != 0) std::abort();
    return 0;
}
