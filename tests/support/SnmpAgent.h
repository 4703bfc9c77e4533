#ifndef VQIP_TEST_SNMP_AGENT_H
#define VQIP_TEST_SNMP_AGENT_H

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vqip_test {

// A real Net-SNMP agent (Debian's snmpd) for tests, standing where a printer's
// SNMP agent would. It runs in the foreground as a child of the test with a
// private configuration in a temporary directory (no system configuration,
// no MIBs, persistent state kept in that directory), listens on one IPv4
// address and a free UDP port, and is stopped by its pid in the destructor.
//     SnmpAgent::Options options;
//     options.values.push_back({"1.3.6.1.4.1.32473.2.3.9.1.1.7.0", "octet_str", "MDL:X;"});
//     SnmpAgent agent(options);                       // throws when it cannot start
//     snmp.getOIDText(oid, text, agent.address(), agent.port());
// Inside a private network namespace, give `address` one of its addresses; the
// agent then serves the namespace's real IF-MIB and IP-MIB data.
class SnmpAgent {
public:
    // One variable the agent serves with a fixed value ("override" in
    // snmpd.conf). `type` is one of snmpd's names: octet_str, integer,
    // unsigned, counter, object_id, null; "octet_hex" is an octet_str given
    // as hex digits ("0x0102..."). A writable one accepts SETs.
    struct Value {
        std::string oid;
        std::string type;
        std::string value;
        bool writable = false;
    };

    struct Options {
        std::string address = "127.0.0.1";
        uint16_t port = 0;  // 0: a free port
        std::string community = "vortex";  // read-write for this community only
        std::string sysName = "vqip-test-agent";
        std::vector<Value> values;
        std::vector<std::string> extraConfiguration;  // further snmpd.conf lines
        // SNMPv3 users as snmpd's createUser lines (passphrases in them). They
        // go into the persistent snmpd.conf (mode 0600), which snmpd reads at
        // start, never onto a command line; an agent with users also takes no
        // community unless `community` stays set.
        std::vector<std::string> users;
    };

    // Why an agent cannot run here (no snmpd binary, not root), or empty.
    static std::string unavailableReason();

    explicit SnmpAgent(const Options& options);  // std::runtime_error when it does not come up
    ~SnmpAgent();
    SnmpAgent(const SnmpAgent&) = delete;
    SnmpAgent& operator=(const SnmpAgent&) = delete;

    const std::string& address() const { return address_; }
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    // The agent's log and its standard output and error, for failure messages.
    std::string log() const;

private:
    bool startOn(uint16_t port, const Options& options, std::string& why);
    void stop();

    std::string directory_;
    std::string address_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace vqip_test

// Skips the current test, with the reason, unless snmpd can run here.
#define VQIP_REQUIRE_SNMP_AGENT()                                                   \
    do {                                                                            \
        const std::string snmpAgentWhy = ::vqip_test::SnmpAgent::unavailableReason(); \
        if (!snmpAgentWhy.empty()) GTEST_SKIP() << snmpAgentWhy;                    \
    } while (0)

#endif
