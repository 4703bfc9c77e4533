#ifndef VQIP_TEST_MIB_VIEW_H
#define VQIP_TEST_MIB_VIEW_H

// An SNMPv1 agent's view held in memory: GET and GET-NEXT answer from a set
// of variables as an agent does, in OID order, with noSuchName for the whole
// request when one OID has no value (GET) or nothing after it (GET-NEXT).
// Recorded walks of real printers have shapes a configured snmpd cannot be
// made to show in every combination; this serves any of them, and counts the
// exchanges.
//     MibView view;
//     view.set("1.3.6.1.2.1.43.11.1.1.6.1.1", "Black");
//     monitor(std::make_unique<MibViewSnmp>(view), ...);
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "snmp/SnmpSupport.h"
#include "foundation/ThreadSafeException.h"

namespace vqip_test {

class MibView {
public:
    void set(const std::string& oid, const std::string& value, bool octetString = true) {
        VQ::SNMP_Printing::SnmpVariable variable;
        variable.oid = oid;
        variable.value = value;
        variable.octetString = octetString;
        variables_[key(oid)] = variable;
    }
    void setInteger(const std::string& oid, long value) { set(oid, std::to_string(value), false); }
    std::size_t exchanges = 0;

    std::vector<VQ::SNMP_Printing::SnmpVariable> answer(const std::vector<std::string>& oids, bool next) {
        ++exchanges;
        std::vector<VQ::SNMP_Printing::SnmpVariable> out;
        for (std::size_t i = 0; i < oids.size(); ++i) {
            const Key asked = key(oids[i]);
            auto found = next ? variables_.upper_bound(asked) : variables_.find(asked);
            if (found == variables_.end())
                throw VQ::SNMP_Printing::SnmpErrorStatusException(
                    "noSuchName", VQ::SNMP_Printing::SnmpErrorStatusException::kNoSuchName,
                    static_cast<long>(i + 1));
            out.push_back(found->second);
        }
        return out;
    }

private:
    using Key = std::vector<unsigned long>;
    static Key key(const std::string& oid) {
        Key arcs;
        const char* p = oid.c_str();
        while (*p) {
            char* end = nullptr;
            arcs.push_back(std::strtoul(p, &end, 10));
            if (end == p) break;
            p = *end == '.' ? end + 1 : end;
        }
        return arcs;
    }
    std::map<Key, VQ::SNMP_Printing::SnmpVariable> variables_;
};

// SnmpSupport answered by a MibView the caller keeps.
class MibViewSnmp : public VQ::SNMP_Printing::SnmpSupport {
public:
    explicit MibViewSnmp(MibView& view) : view_(view) {}
    std::vector<VQ::SNMP_Printing::SnmpVariable> getVariables(const std::vector<std::string>& oids, bool next,
                                                              const std::string&, int32_t) override {
        return view_.answer(oids, next);
    }
    void getOIDText(const std::string&, std::string&, const std::string&, int32_t) override { unused(); }
    void getOIDValue(const std::string&, unsigned char*, int32_t, int32_t*, const std::string&, int32_t) override {
        unused();
    }
    void setOID(const std::string&, const std::string&, const std::string&, int32_t) override { unused(); }
    void setOID(const std::string&, int32_t, const std::string&, int32_t) override { unused(); }
    void buildGetRequest(const std::string&, int32_t, unsigned char*, uint32_t, uint32_t*) override { unused(); }
    void parseGetResponse(const void*, const unsigned char*, int32_t, unsigned char*, int32_t, int32_t*) override {
        unused();
    }

private:
    [[noreturn]] static void unused() { throw VQ::SNMP_Printing::ThreadSafeException("not served by a MibView"); }
    MibView& view_;
};

}  // namespace vqip_test

#endif
