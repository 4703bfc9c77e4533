#ifndef VQ_SLP_SUPPORT_H
#define VQ_SLP_SUPPORT_H

#include <cstdint>
#include <map>
#include <string>

// The SLP wire format behind one interface: builds attribute requests for a
// service type and reads attribute replies into a map of attribute names to
// values. Implementations keep no state between calls.
class SlpSupport {
public:
    using AttributeMap = std::map<std::string, std::string>;

    virtual ~SlpSupport() {}

    // Writes an attribute request for `serviceType` with transaction id `xid`
    // into `buffer` and its size into `length`. A buffer shorter than the
    // request raises and stays untouched; `length` then holds the size needed.
    virtual void encodeAttribRequest(const std::string& serviceType, uint16_t xid,
                                     unsigned char* buffer, uint32_t bufferSize,
                                     uint32_t& length) = 0;

    // Empties `attributes` and fills it from the reply in `data`. Raises on any
    // malformed reply, leaving `attributes` empty.
    virtual void decodeAttribReply(const unsigned char* data, uint32_t size,
                                   AttributeMap& attributes) = 0;
};

#endif
