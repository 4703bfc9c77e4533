#ifndef VQ_SNMP_VARIABLE_H
#define VQ_SNMP_VARIABLE_H

#include <string>

namespace VQ {
namespace SNMP_Printing {

// One variable of an agent's answer: its OID as dotted text and its printable
// value (see NetSnmpPdu::printableValue). `exists` is false for SNMPv2c's
// noSuchObject, noSuchInstance and endOfMibView; `octetString` is true when
// the value is an OCTET STRING; `wholeNumber` is true when it is an INTEGER,
// a Counter32 or a Counter64 (its decimal digits, an INTEGER's perhaps
// negative), so a reader of a count can tell a number from a text of digits.
struct SnmpVariable {
    std::string oid;
    std::string value;
    bool exists = true;
    bool octetString = false;
    bool wholeNumber = false;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
