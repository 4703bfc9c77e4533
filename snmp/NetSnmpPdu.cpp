#include "snmp/NetSnmpPdu.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "snmp/NetSnmpLibrary.h"
#include "foundation/ScopedLock.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

// Arc arrays go to the library as they are, with no conversion, so an element of another width
// would be misread.
static_assert(std::is_same<oid, unsigned long>::value, "NumericOid holds the library's arcs");
static_assert(SNMP_VERSION_1 == 0 && SNMP_VERSION_2c == 1, "versions are the wire values");

// Memory from malloc has to go back through free; the default deleter of unique_ptr would use
// delete.
struct FreeDeleter {
    void operator()(u_char* bytes) const { std::free(bytes); }
};

NetSnmpPdu emptyRequest(int command) {
    NetSnmpLibrary::initialise();
    snmp_pdu* raw = nullptr;
    {
        // Creating draws the next request id from a process-wide counter.
        ScopedLock<Mutex, void, void> guard(&NetSnmpLibrary::mutex(), &Mutex::lock,
                                            &Mutex::unlock);
        raw = snmp_pdu_create(command);
    }
    if (raw == nullptr) throw std::bad_alloc();
    NetSnmpPdu pdu(raw);
    // Not the counter's next ids, which another host could work out.
    raw->reqid = NetSnmpLibrary::unpredictableId();
    raw->msgid = NetSnmpLibrary::unpredictableId();
    return pdu;
}

// The library copies name and value into the new binding, so the caller's buffers need to last
// only for this call.
NetSnmpPdu requestWith(int command, const NumericOid& name, u_char type, const void* value,
                       size_t length) {
    NetSnmpPdu pdu = emptyRequest(command);
    snmp_pdu* raw = pdu.get();
    if (snmp_pdu_add_variable(raw, name.arcs().data(), name.arcs().size(), type, value, length) ==
        nullptr)
        throw std::bad_alloc();
    return pdu;
}

// Taking the widest unsigned type lets one helper serve 32-bit counters, 64-bit counters and
// single address bytes.
std::string decimal(unsigned long long value) { return std::to_string(value); }

// The count is in arcs, not bytes: arcs 1, 3, 6 with count 3 give "1.3.6", and a count of 0 gives
// empty text.
std::string dotted(const oid* arcs, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i) text += '.';
        text += std::to_string(arcs[i]);
    }
    return text;
}

// A binding's value as text (see printableValue).
std::string printable(const netsnmp_variable_list* variable) {
    switch (variable->type) {
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
        if (variable->val.string == nullptr) return std::string();
        // The explicit length keeps zero bytes inside the value; the text need not be printable
        // characters.
        return std::string(reinterpret_cast<const char*>(variable->val.string), variable->val_len);
    case ASN_INTEGER:
        return variable->val.integer ? std::to_string(*variable->val.integer) : std::string();
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        // These types are unsigned 32-bit but sit in a signed long. The mask drops sign extension:
        // a stored -1 prints as 4294967295.
        return variable->val.integer
                   ? decimal(static_cast<unsigned long>(*variable->val.integer) & 0xFFFFFFFFUL)
                   : std::string();
    case ASN_COUNTER64:
        if (variable->val.counter64 == nullptr) return std::string();
        // The library splits the value into two 32-bit halves: high 1 and low 5 give 4294967296 +
        // 5 = 4294967301. The cast must come before the shift, or a 32-bit long would be shifted
        // by its whole width.
        return decimal((static_cast<unsigned long long>(variable->val.counter64->high) << 32) |
                       (variable->val.counter64->low & 0xFFFFFFFFULL));
    case ASN_OBJECT_ID:
        if (variable->val.objid == nullptr) return std::string();
        // Here val_len counts bytes, so it is divided by the arc size: 80 bytes with 8-byte arcs
        // are 10 arcs.
        return dotted(variable->val.objid, variable->val_len / sizeof(oid));
    case ASN_IPADDRESS:
        if (variable->val.string == nullptr || variable->val_len != 4) return std::string();
        return decimal(variable->val.string[0]) + '.' + decimal(variable->val.string[1]) + '.' +
               decimal(variable->val.string[2]) + '.' + decimal(variable->val.string[3]);
    default:
        // NULL, the SNMPv2c exceptions and types no caller reads.
        return std::string();
    }
}

// Bindings keep the order of the names, so answers can be matched by position. An empty list gives
// a request without bindings.
NetSnmpPdu readRequest(int command, const std::vector<NumericOid>& names) {
    NetSnmpPdu pdu = emptyRequest(command);
    for (const NumericOid& name : names) {
        if (snmp_add_null_var(pdu.get(), name.arcs().data(), name.arcs().size()) == nullptr)
            throw std::bad_alloc();
    }
    return pdu;
}

}  // namespace

NetSnmpPdu::~NetSnmpPdu() {
    if (pdu_) snmp_free_pdu(pdu_);
}

NetSnmpPdu& NetSnmpPdu::operator=(NetSnmpPdu&& other) noexcept {
    // Without this check a self-move would free the PDU and then keep the dangling pointer.
    if (this != &other) {
        if (pdu_) snmp_free_pdu(pdu_);
        pdu_ = other.release();
    }
    return *this;
}

// Afterwards the destructor has nothing to free; whoever takes the pointer must free it or hand it
// to the library.
snmp_pdu* NetSnmpPdu::release() noexcept {
    snmp_pdu* pdu = pdu_;
    pdu_ = nullptr;
    return pdu;
}

NetSnmpPdu NetSnmpPdu::getRequest(const NumericOid& name) {
    return requestWith(SNMP_MSG_GET, name, ASN_NULL, nullptr, 0);
}

NetSnmpPdu NetSnmpPdu::getRequest(const std::vector<NumericOid>& names) {
    return readRequest(SNMP_MSG_GET, names);
}

NetSnmpPdu NetSnmpPdu::getNextRequest(const std::vector<NumericOid>& names) {
    return readRequest(SNMP_MSG_GETNEXT, names);
}

NetSnmpPdu NetSnmpPdu::setRequest(const NumericOid& name, const std::string& octets) {
    return requestWith(SNMP_MSG_SET, name, ASN_OCTET_STR, octets.data(), octets.size());
}

NetSnmpPdu NetSnmpPdu::setRequest(const NumericOid& name, int32_t value) {
    // Widened to long, the type in which the library holds integer values, so that pointer and
    // size agree and negative values keep their sign.
    const long integer = value;
    return requestWith(SNMP_MSG_SET, name, ASN_INTEGER, &integer, sizeof integer);
}

// Overwrites the PDU's own version, request id and community, so the same PDU can be encoded again
// with another header. The message is changed only on success.
bool NetSnmpPdu::encode(long version, const std::string& community, int32_t requestId,
                        size_t limit, std::vector<unsigned char>& message) {
    NetSnmpLibrary::initialise();
    if (pdu_ == nullptr) return false;
    pdu_->version = version;
    pdu_->reqid = requestId;
    // Comes from malloc because snmp_free_pdu releases it with free. The extra byte holds a
    // terminator that community_len leaves out: a 6-character community takes 7 bytes and has
    // length 6.
    u_char* communityCopy = static_cast<u_char*>(std::malloc(community.size() + 1));
    if (communityCopy == nullptr) throw std::bad_alloc();
    std::memcpy(communityCopy, community.data(), community.size());
    communityCopy[community.size()] = 0;
    std::free(pdu_->community);
    pdu_->community = communityCopy;
    pdu_->community_len = community.size();

    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = version;

    // The library encodes backwards from the end of a buffer it may grow
    // with realloc, so the buffer comes from malloc and is tracked by pointer.
    size_t capacity = limit ? limit : 1;
    u_char* buffer = static_cast<u_char*>(std::malloc(capacity));
    if (buffer == nullptr) throw std::bad_alloc();
    size_t written = 0;
    const int status = snmp_build(&buffer, &capacity, &written, &session, pdu_);
    // Ownership starts only after the build, since the buffer may have moved; an earlier owner
    // would free the old address.
    std::unique_ptr<u_char, FreeDeleter> owned(buffer);
    // The buffer can grow past the limit, so a successful build still needs the size check. A
    // limit of 0 therefore always fails.
    if (status != 0 || written == 0 || written > limit || written > capacity) return false;
    // The message sits at the end of the buffer: with capacity 1500 and 40 bytes written it starts
    // at offset 1460.
    const u_char* start = buffer + capacity - written;
    message.assign(start, start + written);
    return true;
}

bool NetSnmpPdu::decode(const unsigned char* message, size_t length, NetSnmpPdu& result) {
    NetSnmpLibrary::initialise();
    if (message == nullptr || length == 0) return false;
    // The parser takes writable bytes; it gets a copy of its own.
    std::vector<u_char> bytes(message, message + length);
    // Zeroed so that after a failed parse the owner's snmp_free_pdu meets only null pointers or
    // memory the parser allocated.
    snmp_pdu* raw = static_cast<snmp_pdu*>(std::calloc(1, sizeof(snmp_pdu)));
    if (raw == nullptr) throw std::bad_alloc();
    NetSnmpPdu decoded(raw);
    netsnmp_session session;
    snmp_sess_init(&session);
    if (snmp_parse(nullptr, &session, raw, bytes.data(), bytes.size()) != SNMPERR_SUCCESS)
        return false;
    if (raw->version != SNMP_VERSION_1 && raw->version != SNMP_VERSION_2c) return false;
    // Reached only on success, so a failed decode leaves the caller's PDU as it was; here the
    // previous one is freed.
    result = std::move(decoded);
    return true;
}

// Without a PDU the answer is -1, since 0 already means SNMPv1.
long NetSnmpPdu::version() const { return pdu_ ? pdu_->version : -1; }

bool NetSnmpPdu::hasVariable() const { return pdu_ && pdu_->variables; }

// Walks the linked list from a zero-based index; an index past the end gives null, as does an
// empty owner.
const netsnmp_variable_list* NetSnmpPdu::variable(size_t index) const {
    const netsnmp_variable_list* v = pdu_ ? pdu_->variables : nullptr;
    for (; v && index > 0; --index) v = v->next_variable;
    return v;
}

// Empty text can mean a missing binding, an empty string or a type without a text form.
std::string NetSnmpPdu::printableValue(size_t index) const {
    const netsnmp_variable_list* variable = this->variable(index);
    return variable ? printable(variable) : std::string();
}

// The bytes stay inside the PDU, so the pointer is valid only while the PDU lives. An empty value
// still returns true, with length 0; on false the outputs are untouched.
bool NetSnmpPdu::octetString(const unsigned char*& data, size_t& length, size_t index) const {
    const netsnmp_variable_list* v = variable(index);
    if (v == nullptr || v->type != ASN_OCTET_STR) return false;
    data = v->val.string;
    length = data ? v->val_len : 0;
    return true;
}

std::vector<SnmpVariable> NetSnmpPdu::variables() const { return variablesOf(pdu_); }

std::vector<SnmpVariable> NetSnmpPdu::variablesOf(const snmp_pdu* pdu) {
    std::vector<SnmpVariable> result;
    if (pdu == nullptr) return result;
    for (const netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable) {
        SnmpVariable variable;
        variable.oid = dotted(v->name, v->name_length);
        variable.value = printable(v);
        // SNMPv2c reports a missing variable as a special value type in its own binding, so some
        // variables of one response can exist while others do not.
        variable.exists = v->type != SNMP_NOSUCHOBJECT && v->type != SNMP_NOSUCHINSTANCE &&
                          v->type != SNMP_ENDOFMIBVIEW;
        variable.octetString = v->type == ASN_OCTET_STR;
        // Gauges, TimeTicks and unsigned integers also print as digits but leave this flag false.
        variable.wholeNumber = v->type == ASN_INTEGER || v->type == ASN_COUNTER || v->type == ASN_COUNTER64;
        result.push_back(std::move(variable));
    }
    return result;
}

}  // namespace SNMP_Printing
}  // namespace VQ
