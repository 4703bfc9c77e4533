#ifndef VQ_SNMP_TCP_PRINTER_H
#define VQ_SNMP_TCP_PRINTER_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "printer/AsyncPrinter.h"
#include "printer/NetworkedPrinter.h"
#include "foundation/RWMutexRsrcMgr.h"
#include "snmp/SnmpSupport.h"
#include "net/TCPConnection.h"
#include "foundation/ThreadSafeException.h"
#include "net/linux/SocketSupport.h"

namespace VQ {
namespace SNMP_Printing {

// The printer at the address answered, but with another parameter string than
// the one asked for: another device has taken the address.
class ParametersMismatchException : public ThreadSafeException {
public:
    ParametersMismatchException();
};

// A network printer that answers identity questions over SNMP and takes raw
// print data over one TCP connection, made on the first data operation and
// kept until the printer is destroyed. Construction may verify that the
// printer still reports a given parameter string, so a queue never prints to
// a device that has replaced the one it was set up for.
//     SnmpTcpPrinter p(home, "10.0.0.7", 161, 9100, 1, community, kDeviceIdOid);
//     p.sendData(job, size); p.flushConnection();
class SnmpTcpPrinter : public NetworkedPrinter, public AsyncPrinter {
public:
    SnmpTcpPrinter(const IPAddress& homeaddr, const std::string& ipAddress, int32_t snmpPort,
                   int32_t printPort, int32_t snmpVersion, const std::string& community,
                   const std::string& statusOid);
    // Also checks, over SNMP and ignoring case, that the printer's current
    // parameter string is `parameters`; an empty text checks nothing.
    SnmpTcpPrinter(const IPAddress& homeaddr, const std::string& ipAddress, int32_t snmpPort,
                   int32_t printPort, int32_t snmpVersion, const std::string& community,
                   const std::string& statusOid, const std::string& parameters);
    // The same speaking with `security` (any version) instead of a community.
    SnmpTcpPrinter(const IPAddress& homeaddr, const std::string& ipAddress, int32_t snmpPort,
                   int32_t printPort, const SnmpSecurity& security, const std::string& statusOid,
                   const std::string& parameters);
    // Sends whatever the connection still holds, then closes it. Never raises.
    ~SnmpTcpPrinter() override;

    SnmpTcpPrinter(const SnmpTcpPrinter&) = delete;
    SnmpTcpPrinter& operator=(const SnmpTcpPrinter&) = delete;

    // Printer
    std::string getStatus() override;
    std::string getModel() override;
    std::string getName() override;
    std::string getAddress() override;
    void sendData(const void* data, uint32_t count) override;
    bool sendFileData(int fd, uint32_t count) override;
    void receiveData(void* buffer, int32_t* count) override;
    std::string getParameters() override;
    void shutdownConnection(int32_t how) override;
    void closeConnection(bool discardPending) override;
    void flushConnection() override;
    void confirmDelivery() override;
    void drainConnection() override;
    // Where what the printer sends back on the print connection goes (see
    // TCPConnection::setReceivedSink), for this and any later connection.
    void setReceivedSink(TCPConnection::Received sink);
    // Hands on what the printer has sent so far, without waiting. Never raises.
    void passReceived();
    // Opens the print connection now, unless it is open; raises as sendData
    // would. A connect under way ends with ECANCELED once keepGoing (when
    // given) says false.
    void openConnection(std::function<bool()> keepGoing = {});
    // The print connection's socket, -1 without one. Only for reading its TCP
    // state and setting its options: the connection keeps owning it.
    int connectionDescriptor();
    // One line without a line end; the community is masked.
    void print(std::ostream& out) const override;

    // NetworkedPrinter
    void setLocalStatusOnly(bool localOnly) override;
    bool getLocalStatusOnly() override;
    std::string getMacAddress() override;
    void networkHook() override;
    std::string networkText() override;
    bool networkFlag() override;

    virtual void printerHook();

    // AsyncPrinter
    bool getAsyncMode() override;
    bool setAsyncMode(bool async) override;
    bool hasWriteCompleted() override;
    bool cancelWrite() override;
    int32_t getLastWriteError() override;

    // The printable text of one variable on the printer.
    std::string getOIDText(const std::string& oid);
    void setOID(const std::string& oid, const std::string& value);
    void setOID(const std::string& oid, int32_t value);
    // True for an empty name; otherwise whether the printer's model is `model`, ignoring case.
    bool matchesModel(const std::string& model);
    // The OID read for the status text; empty when none is set.
    std::string statusOID() const;
    // Whether the print connection is open.
    bool isConnected();
    int32_t getSnmpPort() const { return snmpPort; }
    // SNMP access of its own with this printer's SNMP security and local
    // interface, for another thread; `retries` as SnmpPlusPlus takes it.
    std::unique_ptr<SnmpSupport> newSnmpAccess(int retries) const;

    // The model in `oid` of the agent at host:port, asked through a fresh SNMP
    // access object bound to `localAddress`.
    static std::string determineModel(const std::string& host, uint16_t port, int32_t version,
                                      const std::string& community, const std::string& oid,
                                      const IPAddress& localAddress);
    // The parameter string of the agent at host:port (see macParameterText).
    static std::string getMacAddressParams(SnmpSupport* snmp, const std::string& host,
                                           int32_t port);
    // Whether a print connection to host:port can be opened now.
    static bool probeConnection(const std::string& host, uint16_t port);

protected:
    // The connection, or null; never connects.
    TCPConnection* currentConnection();
    // The connection, made and opened first when there is none.
    TCPConnection* getConnection();
    // Makes and opens the connection; raises if one exists.
    void connectToPrinter(const std::function<bool()>& keepGoing = {});

private:
    SnmpSupport& snmp(const char* missingText) const;

    IPAddress homeaddr;
    std::string ipAddress;
    int32_t snmpPort;
    int32_t printPort;
    SnmpSecurity security;
    int32_t snmpVersion;
    bool localStatusOnly = false;
    RWMutexRsrcMgr connectionLock;
    std::unique_ptr<TCPConnection> connection;
    TCPConnection::Received receivedSink;
    std::unique_ptr<SnmpSupport> snmpSupport;
    bool useAsyncMode = false;
    std::map<std::string, std::string> parameters;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
