#ifndef VQ_NUMERIC_OID_H
#define VQ_NUMERIC_OID_H

#include <string>
#include <vector>

namespace VQ {
namespace SNMP_Printing {

// An object identifier given as dotted decimal text ("1.3.6.1.2.1.1.5.0", a
// leading dot allowed). No MIB is ever loaded, so names are not understood.
// Only identifiers that BER can carry parse: at least two arcs, the first 0 to
// 2, the second below 40 under arcs 0 and 1, every arc within 32 bits, at most
// 128 arcs.
//     NumericOid oid;
//     if (!NumericOid::parse(text, oid)) throw ThreadSafeException("Invalid OID");
class NumericOid {
public:
    static constexpr size_t kMaxArcs = 128;

    static bool parse(const std::string& text, NumericOid& result);

    const std::vector<unsigned long>& arcs() const { return arcs_; }

private:
    std::vector<unsigned long> arcs_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
