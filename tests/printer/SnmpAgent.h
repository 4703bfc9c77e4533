#ifndef VQIP_TEST_PRINTER_SNMP_AGENT_H
#define VQIP_TEST_PRINTER_SNMP_AGENT_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace vqip_test {

// Debian's snmpd standing in for a printer's agent: a private configuration
// and persistent directory in a temporary folder, bound to one address on UDP
// port 161, answering one read community with its real system, IP-MIB and
// IF-MIB data plus the overrides given. Only for the test's own namespace.
//     SnmpAgent agent({"10.99.0.2", "public", "writer-one",
//                      {{"1.3.6.1.2.1.1.5.0", "octet_str \"x\""}}});
class SnmpAgent {
public:
    struct Options {
        std::string address;
        std::string community;
        std::string sysName;
        // (numeric OID, "TYPE VALUE") pairs for snmpd's override directive,
        // e.g. {"1.3.6.1.2.1.2.2.1.6.2", "octet_str 0x01020304"}.
        std::vector<std::pair<std::string, std::string>> overrides;
    };

    // Starts the agent and returns once its port is bound; throws
    // std::runtime_error with the agent's log when it does not come up.
    explicit SnmpAgent(const Options& options);
    // Stops the agent by its pid and removes its folder.
    ~SnmpAgent();
    SnmpAgent(const SnmpAgent&) = delete;
    SnmpAgent& operator=(const SnmpAgent&) = delete;

private:
    void stop();

    std::string dir_;
    pid_t pid_ = -1;
};

// The interface's index and its hardware address, as the kernel reports them.
struct LinkIdentity {
    std::string index;
    unsigned char mac[6];
};
LinkIdentity linkIdentity(const std::string& interfaceName);

}  // namespace vqip_test

#endif
