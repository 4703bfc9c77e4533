#ifndef VQ_NET_SNMP_PDU_H
#define VQ_NET_SNMP_PDU_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "snmp/NumericOid.h"
#include "snmp/SnmpVariable.h"

struct snmp_pdu;
struct variable_list;

namespace VQ {
namespace SNMP_Printing {

// Sole owner of one Net-SNMP PDU: a request with a single variable binding, a
// response from an agent, or a message decoded from bytes. Versions are the
// values on the wire: 0 for SNMPv1, 1 for SNMPv2c.
//     NetSnmpPdu request = NetSnmpPdu::getRequest(oid);
//     NetSnmpPdu response = session.exchange(std::move(request));
//     std::string text = response.printableValue();
class NetSnmpPdu {
public:
    explicit NetSnmpPdu(snmp_pdu* pdu = nullptr) : pdu_(pdu) {}
    ~NetSnmpPdu();
    NetSnmpPdu(NetSnmpPdu&& other) noexcept : pdu_(other.release()) {}
    NetSnmpPdu& operator=(NetSnmpPdu&& other) noexcept;
    NetSnmpPdu(const NetSnmpPdu&) = delete;
    NetSnmpPdu& operator=(const NetSnmpPdu&) = delete;

    // Requests with one binding: no value (GET), an OCTET STRING, an INTEGER.
    static NetSnmpPdu getRequest(const NumericOid& oid);
    // A GET of several variables in one exchange, in the order given.
    static NetSnmpPdu getRequest(const std::vector<NumericOid>& oids);
    static NetSnmpPdu setRequest(const NumericOid& oid, const std::string& octets);
    static NetSnmpPdu setRequest(const NumericOid& oid, int32_t value);
    // A GET-NEXT of several variables in one exchange: each answer is the
    // variable after the one asked.
    static NetSnmpPdu getNextRequest(const std::vector<NumericOid>& oids);

    // The community-based BER message of this PDU with the given header, or
    // false when the library cannot encode it or it is longer than `limit`.
    bool encode(long version, const std::string& community, int32_t requestId, size_t limit,
                std::vector<unsigned char>& message);

    // Decodes a community-based message (SNMPv1 or SNMPv2c); false when the
    // bytes are no such message. Community and request id are not checked.
    static bool decode(const unsigned char* message, size_t length, NetSnmpPdu& result);

    long version() const;
    bool hasVariable() const;
    // A binding's value as text (the first by default): OCTET STRING bytes as
    // they are, numbers in decimal, OIDs and IpAddresses dotted, anything
    // else empty.
    std::string printableValue(size_t index = 0) const;
    // A binding's bytes when its value is an OCTET STRING.
    bool octetString(const unsigned char*& data, size_t& length, size_t index = 0) const;

    // Every binding, in order.
    std::vector<SnmpVariable> variables() const;
    // The same of a PDU the library owns (one handed to a callback); reads
    // the PDU only.
    static std::vector<SnmpVariable> variablesOf(const snmp_pdu* pdu);

    snmp_pdu* release() noexcept;
    snmp_pdu* get() const noexcept { return pdu_; }

private:
    const struct variable_list* variable(size_t index) const;

    snmp_pdu* pdu_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
