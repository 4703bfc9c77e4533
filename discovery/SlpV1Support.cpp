/*
 * Builds SLP attribute requests in a byte vector and parses replies through a string stream. A
 * request is assembled with a zero length field, measured, checked against the caller's buffer and
 * only then patched and copied out. A reply is read strictly in field order, since each read moves
 * the stream on. Its attribute list is then unescaped into one string, cut at each ")(" and handed
 * piece by piece to addSlpAttribToMap.
 */
#include "discovery/SlpV1Support.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <vector>

#include "foundation/ThreadSafeException.h"

using VQ::SNMP_Printing::ThreadSafeException;

namespace {

constexpr unsigned char kSlpVersion = 1;
constexpr unsigned char kAttribRequest = 6;
constexpr unsigned char kAttribReply = 7;
constexpr unsigned char kCharEncoding = 3;
// Bytes up to the attribute list: version 1, function 1, length 2, flags 1, dialect 1, language 2,
// encoding 2, transaction id 2, error code 2 and list length 2, together 16. With at least this
// many present, none of the fixed field reads can run out.
constexpr uint32_t kReplyHeaderSize = 16;

const char* const kDecodePrefix = "SlpV1Support::decodeAttribReply() ";

[[noreturn]] void decodeFailure(const char* what) {
    throw ThreadSafeException(std::string(kDecodePrefix) + what);
}

void appendUShort(std::vector<unsigned char>& message, uint32_t value) {
    message.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    message.push_back(static_cast<unsigned char>(value & 0xFF));
}

// The special-character form &#NNN; : the digits start at the stream's next
// byte. Returns false when the number does not fit a signed 32-bit integer or
// is not closed by ';'.
bool readCharacterReference(std::istream& in, char& decoded) {
    // Wider than the limit it is tested against: the test follows each digit, so the largest value
    // formed is INT32_MAX * 10 + 9, which fits 64 bits easily.
    int64_t number = 0;
    while (std::isdigit(in.peek())) {
        number = number * 10 + (in.get() - '0');
        if (number > INT32_MAX) return false;
    }
    if (in.get() != ';') return false;
    // Just the low byte is kept, so &#65; and &#321; both give 'A' (321 - 256 = 65).
    decoded = static_cast<char>(number & 0xFF);
    return true;
}

}  // namespace

void extractUShortFromSlpStream(std::istream& stream, uint16_t& value) {
    const int high = stream.get();
    const int low = stream.get();
    // One test covers both reads, because a get() that fails leaves the stream failed. On a raise
    // `value` is untouched.
    if (!stream) {
        throw ThreadSafeException(
            "extractUShortFromSlpStream() Failed to extract data for short from SLP stream!");
    }
    value = static_cast<uint16_t>((high << 8) | low);
}

void SlpV1Support::encodeAttribRequest(const std::string& serviceType, uint16_t xid,
                                       unsigned char* buffer, uint32_t bufferSize,
                                       uint32_t& length) {
    std::vector<unsigned char> message = {kSlpVersion, kAttribRequest, 0, 0, 0, 0, 'e', 'n',
                                          0, kCharEncoding};
    appendUShort(message, xid);
    appendUShort(message, 0);  // no previous responders

    const std::string url = "service:" + serviceType + ":";
    appendUShort(message, static_cast<uint32_t>(url.size()));
    message.insert(message.end(), url.begin(), url.end());
    appendUShort(message, 0);  // no scope
    appendUShort(message, 0);  // no attribute selection

    // Set before the size test so that a refused caller can allocate and call again. For "printer"
    // the URL takes 16 bytes and the other fields 20, giving 36.
    length = static_cast<uint32_t>(message.size());
    if (length > bufferSize || buffer == nullptr) {
        throw ThreadSafeException(
            "SlpV1Support::encodeAttribRequest() Provided buffer is too short!");
    }
    message[2] = static_cast<unsigned char>((length >> 8) & 0xFF);
    message[3] = static_cast<unsigned char>(length & 0xFF);
    std::copy(message.begin(), message.end(), buffer);
}

void SlpV1Support::decodeAttribReply(const unsigned char* data, uint32_t size,
                                     AttributeMap& attributes) {
    attributes.clear();
    if (data == nullptr || size < kReplyHeaderSize) decodeFailure("Invalid response data provided.");

    // The explicit size matters: the header holds zero bytes, at which a plain C string would end.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    uint16_t number = 0;

    if (in.get() != kSlpVersion) decodeFailure("Unsupported SLP version in response");
    if (in.get() != kAttribReply) decodeFailure("Unexpected SLP function code in response");
    extractUShortFromSlpStream(in, number);
    // The field has 16 bits, so a `size` above 65535 can never match and is refused here.
    if (number != size) decodeFailure("Encoded SLP response length doesn't match value specified");
    in.get();  // flags
    if (in.get() != 0) decodeFailure("Unexpected SLP dialect in response");
    const int lang1 = in.get();
    const int lang2 = in.get();
    if (lang1 != 'e' || lang2 != 'n') decodeFailure("Unexpected SLP language code in response");
    extractUShortFromSlpStream(in, number);  // character encoding
    extractUShortFromSlpStream(in, number);  // transaction id
    extractUShortFromSlpStream(in, number);
    if (number != 0) decodeFailure("Error reported back in SLP attribute reply");

    uint16_t listLength = 0;
    extractUShortFromSlpStream(in, listLength);
    if (listLength == 0) return;

    if (in.get() != '(') decodeFailure("Incorrect leading character on SLP attribute packaging");

    // The list runs to the end of the message; its length is only a hint.
    std::string text;
    text.reserve(listLength);
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        if (c != '&') {
            text.push_back(static_cast<char>(c));
            continue;
        }
        const int next = in.get();
        if (next == std::char_traits<char>::eof()) {
            text.push_back('&');
            break;
        }
        if (next == '#' && std::isdigit(in.peek())) {
            char decoded = 0;
            if (!readCharacterReference(in, decoded)) {
                decodeFailure("Invalid encoding of a special character sequence in SLP response");
            }
            text.push_back(decoded);
            continue;
        }
        // Not a character reference: both bytes stand for themselves. After
        // "&#" the following byte has only been peeked at, so it is read anew.
        text.push_back('&');
        text.push_back(static_cast<char>(next));
    }

    if (text.empty() || text.back() != ')') {
        decodeFailure("Incorrect trailing character on SLP attribute packaging");
    }
    text.pop_back();

    AttributeMap parsed;
    const std::string separator = ")(";
    // Pieces are cut from the front: "a=1)(b=2" adds a=1 and leaves "b=2", which is added after
    // the loop. An empty list "()" leaves no text and adds nothing.
    for (std::string::size_type at = text.find(separator); at != std::string::npos;
         at = text.find(separator)) {
        addSlpAttribToMap(text.substr(0, at), parsed);
        text.erase(0, at + separator.size());
    }
    if (!text.empty()) addSlpAttribToMap(text, parsed);
    attributes.swap(parsed);
}

// Splits at the first '=', so "a=b=c" gives the name "a" and the value "b=c". emplace does not
// overwrite, so when a name repeats, its first value stays.
void SlpV1Support::addSlpAttribToMap(std::string attribute, AttributeMap& attributes) {
    const std::string::size_type equals = attribute.find('=');
    if (equals == std::string::npos) {
        attributes.emplace(std::move(attribute), std::string());
    } else {
        attributes.emplace(attribute.substr(0, equals), attribute.substr(equals + 1));
    }
}
