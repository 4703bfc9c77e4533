#ifndef VQ_SLP_V1_SUPPORT_H
#define VQ_SLP_V1_SUPPORT_H

#include <cstdint>
#include <istream>
#include <string>

#include "discovery/SlpSupport.h"

// SLP version 1 attribute requests (function 6) and replies (function 7),
// English, numbers most significant byte first.
class SlpV1Support : public SlpSupport {
public:
    void encodeAttribRequest(const std::string& serviceType, uint16_t xid, unsigned char* buffer,
                             uint32_t bufferSize, uint32_t& length) override;
    void decodeAttribReply(const unsigned char* data, uint32_t size,
                           AttributeMap& attributes) override;

private:
    static void addSlpAttribToMap(std::string attribute, AttributeMap& attributes);
};

// Reads a 16-bit number, most significant byte first; raises when the stream
// runs out of bytes.
void extractUShortFromSlpStream(std::istream& stream, uint16_t& value);

#endif
