/*
 * Joins two independent channels to one printer: SNMP requests that tell its identity and status,
 * and a TCP connection that carries print data. The SNMP access is made in the constructor, which
 * can also check that the expected printer answers. The TCP connection is made by openConnection
 * or by the first call that sends or receives, and stays in place until destruction, even once
 * closed. connectionLock guards the pointer to it, not the calls made through it. The mode must
 * therefore be chosen before the connection exists, while the sink for received bytes may be set
 * at any time.
 */
#include "printer/SnmpTcpPrinter.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <utility>
#include <typeinfo>

#include "foundation/FailureLog.h"
#include "foundation/Assert.h"
#include "printer/DeviceIdentity.h"
#include "foundation/ScopedLock.h"
#include "snmp/SnmpPlusPlus.h"
#include "net/SocketConnectionAsync.h"
#include "net/TCPConnectionAsync.h"
#include "net/TaverinConnection.h"
#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

const char* const kStatusKey = "status";
// Stands for the community in descriptions: the same whatever the secret is.
const char* const kCommunityMask = "<hidden>";

// The two string types differ in their character traits and do not convert into each other, so the
// bytes are copied by pointer and length.
std::string toByteString(const ignorecase_string& text) {
    return std::string(text.data(), text.size());
}

// Two texts converted this way compare without regard to case.
ignorecase_string toIgnoreCase(const std::string& text) {
    return ignorecase_string(text.data(), text.size());
}

// The readable name of a type, or the compiler's name when it cannot be demangled.
std::string readableTypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns memory from malloc, so the pointer has to release it with free, not
    // delete.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// The async connection of a status operation, or the operation's own failure.
TCPConnectionAsync& asyncConnection(TCPConnection* connection, const char* operation) {
    const std::string prefix = std::string("SnmpTcpPrinter::") + operation + "() ";
    // The null test comes first, so a printer that has not connected yet gets the same message as
    // one whose connection has closed.
    if (connection == nullptr || !connection->isConnected()) {
        throw ThreadSafeException(prefix + "Not currently connected!");
    }
    // Only the connection made in async mode has a write state; for the synchronous one the cast
    // gives null.
    auto* async = dynamic_cast<TCPConnectionAsync*>(connection);
    if (async == nullptr) throw ThreadSafeException(prefix + "Not in async mode!");
    return *async;
}

}  // namespace

// A type of its own lets a caller tell a different printer at the address from a failed SNMP
// request.
ParametersMismatchException::ParametersMismatchException()
    : ThreadSafeException(
          "SnmpTcpPrinter::SnmpTcpPrinter() 2 Parameters specified don't match current printer data!") {}

// The empty expected parameters skip the identity check.
SnmpTcpPrinter::SnmpTcpPrinter(const IPAddress& homeaddr_, const std::string& ipAddress_,
                               int32_t snmpPort_, int32_t printPort_, int32_t snmpVersion_,
                               const std::string& community_, const std::string& statusOid)
    : SnmpTcpPrinter(homeaddr_, ipAddress_, snmpPort_, printPort_,
                     SnmpSecurity::communityBased(snmpVersion_, community_), statusOid, std::string()) {}

SnmpTcpPrinter::SnmpTcpPrinter(const IPAddress& homeaddr_, const std::string& ipAddress_,
                               int32_t snmpPort_, int32_t printPort_, int32_t snmpVersion_,
                               const std::string& community_, const std::string& statusOid,
                               const std::string& expectedParameters)
    : SnmpTcpPrinter(homeaddr_, ipAddress_, snmpPort_, printPort_,
                     SnmpSecurity::communityBased(snmpVersion_, community_), statusOid, expectedParameters) {}

// The other constructors end here. No print connection is opened, but non-empty expected
// parameters cost SNMP requests, whose failures leave the constructor as exceptions.
SnmpTcpPrinter::SnmpTcpPrinter(const IPAddress& homeaddr_, const std::string& ipAddress_,
                               int32_t snmpPort_, int32_t printPort_, const SnmpSecurity& security_,
                               const std::string& statusOid, const std::string& expectedParameters)
    : homeaddr(homeaddr_),
      ipAddress(ipAddress_),
      snmpPort(snmpPort_),
      printPort(printPort_),
      security(security_),
      snmpVersion(security_.version),
      snmpSupport(getSnmpImpl(security_, homeaddr_)) {
    parameters[kStatusKey] = statusOid;
    if (expectedParameters.empty()) return;
    // The class is named because a virtual call in a constructor cannot reach a derived class's
    // override anyway.
    const std::string current = SnmpTcpPrinter::getParameters();
    // Case is ignored because the text holds hex digits: "2:0.1E.B.2C.3D.4E" matches
    // "2:0.1e.b.2c.3d.4e".
    if (toIgnoreCase(current) != toIgnoreCase(expectedParameters)) throw ParametersMismatchException();
}

// Closes without asking to discard pending data. An exception must not leave a destructor, since
// that would end the process.
SnmpTcpPrinter::~SnmpTcpPrinter() {
    try {
        closeConnection(false);
    } catch (const std::exception&) {
        // Only the lock can fail here. Close anyway so that the connection's
        // own threads have ended before it is destroyed; close never raises.
        FailureLog::dropped("The printer's connection lock failed while it closed");
        if (connection) connection->close(false);
    }
}

// --- identity ---------------------------------------------------------------

SnmpSupport& SnmpTcpPrinter::snmp(const char* missingText) const {
    // Each caller passes its own message, so the exception names the operation that lacked SNMP
    // access.
    if (!snmpSupport) throw ThreadSafeException(missingText);
    return *snmpSupport;
}

std::string SnmpTcpPrinter::getOIDText(const std::string& oid) {
    std::string value;
    snmp("SnmpTcpPrinter::getOIDText() Can't access SNMP support!")
        .getOIDText(oid, value, ipAddress, snmpPort);
    return value;
}

void SnmpTcpPrinter::setOID(const std::string& oid, const std::string& value) {
    snmp("SnmpTcpPrinter::setOID() string version, Can't access SNMP support!")
        .setOID(oid, value, ipAddress, snmpPort);
}

void SnmpTcpPrinter::setOID(const std::string& oid, int32_t value) {
    snmp("SnmpTcpPrinter::setOID() integer version, Can't access SNMP support!")
        .setOID(oid, value, ipAddress, snmpPort);
}

std::string SnmpTcpPrinter::getStatus() {
    // Local-only mode answers with empty text and no SNMP request. getModel and matchesModel do
    // not look at the flag and still ask the printer.
    if (localStatusOnly) return std::string();
    return getOIDText(statusOID());
}

std::string SnmpTcpPrinter::getModel() {
    return toByteString(extractModel(toIgnoreCase(getOIDText(statusOID()))));
}

// An empty model matches every printer without a request. Otherwise the model is read afresh and
// compared whole, ignoring case but not spaces: "Writer 9000 " differs from "Writer 9000".
bool SnmpTcpPrinter::matchesModel(const std::string& model) {
    if (model.empty()) return true;
    return extractModel(toIgnoreCase(getOIDText(statusOID()))) == toIgnoreCase(model);
}

std::string SnmpTcpPrinter::getName() {
    std::string value;
    snmp("SnmpTcpPrinter::getName() Can't access SNMP support!")
        .getOIDText(kSysNameOid, value, ipAddress, snmpPort);
    return value;
}

std::string SnmpTcpPrinter::getMacAddress() {
    SnmpSupport& access = snmp("SnmpTcpPrinter::getMacAddress() Can't access SNMP support!");
    std::string ifIndex;
    unsigned char mac[kMacAddressLength] = {};
    // The reported length is already cut to six, so a longer address passes with its first six
    // bytes, while a shorter or absent one raises instead of giving a text padded with zeros.
    if (queryMacAddress(access, ipAddress, snmpPort, ifIndex, mac) != kMacAddressLength) {
        throw ThreadSafeException("SnmpTcpPrinter::getMacAddress() Error retrieving MAC address!");
    }
    return macAddressText(mac);
}

// The interface index is part of this text, so the same physical address under another index gives
// different parameters, and the constructor's check fails.
std::string SnmpTcpPrinter::getParameters() {
    return getMacAddressParams(
        &snmp("SnmpTcpPrinter::getParameters() Can't access SNMP support!"), ipAddress, snmpPort);
}

std::string SnmpTcpPrinter::getMacAddressParams(SnmpSupport* snmpAccess, const std::string& host,
                                                int32_t port) {
    // The caller must pass a real access object; getParameters makes sure of that through snmp(),
    // which raises when there is none.
    VQ_ASSERT(snmpAccess != nullptr);
    std::string ifIndex;
    unsigned char mac[kMacAddressLength] = {};
    if (queryMacAddress(*snmpAccess, host, port, ifIndex, mac) != kMacAddressLength) {
        throw ThreadSafeException(
            "SnmpTcpPrinter::getMacAddressParams() Error retrieving MAC address!");
    }
    return macParameterText(ifIndex, mac);
}

// Needs no printer object: it makes its own SNMP access for one request and releases it on return.
// The model is extracted as in getModel, so both give the same name for the same identification
// text.
std::string SnmpTcpPrinter::determineModel(const std::string& host, uint16_t port,
                                           int32_t version, const std::string& communityText,
                                           const std::string& oid,
                                           const IPAddress& localAddress) {
    std::unique_ptr<SnmpSupport> access = getSnmpImpl(version, communityText, localAddress);
    if (!access) {
        throw ThreadSafeException(
            "SnmpTcpPrinter::determineModel() getSnmpImpl() returned auto_ptr holding NULL, "
            "can't access SNMP support!");
    }
    std::string text;
    access->getOIDText(oid, text, host, port);
    return toByteString(extractModel(toIgnoreCase(text)));
}

std::string SnmpTcpPrinter::statusOID() const {
    // find leaves the map unchanged when the key is absent, where operator[] would insert an empty
    // entry and could not be used in a const method.
    const auto it = parameters.find(kStatusKey);
    return it == parameters.end() ? std::string() : it->second;
}

// --- simple accessors -------------------------------------------------------

std::string SnmpTcpPrinter::getAddress() { return ipAddress; }
void SnmpTcpPrinter::setLocalStatusOnly(bool localOnly) { localStatusOnly = localOnly; }
bool SnmpTcpPrinter::getLocalStatusOnly() { return localStatusOnly; }
// This and the next three do nothing or give fixed answers.
void SnmpTcpPrinter::networkHook() {}
std::string SnmpTcpPrinter::networkText() { return std::string(); }
bool SnmpTcpPrinter::networkFlag() { return true; }
void SnmpTcpPrinter::printerHook() {}
bool SnmpTcpPrinter::getAsyncMode() { return useAsyncMode; }

void SnmpTcpPrinter::print(std::ostream& out) const {
    // typeid of the object, not of the class, gives the name of the derived type when there is
    // one.
    out << readableTypeName(typeid(*this)) << ": "
        << "homeaddr=" << homeaddr << ", ipAddress=" << ipAddress
        << ", useAsyncMode=" << useAsyncMode << ", SNMP { port=" << snmpPort
        << ", ver=" << snmpVersion << ", community=" << kCommunityMask << " }"
        << ", printPort=" << printPort << ", localStatusOnly=" << localStatusOnly;
}

// --- data path --------------------------------------------------------------

TCPConnection* SnmpTcpPrinter::currentConnection() {
    // The lock covers only the copying of the pointer. Callers use it after the lock is gone,
    // which works because a connection, once set, is neither replaced nor removed before the
    // destructor.
    ScopedLock guard(&connectionLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
    return connection.get();
}

TCPConnection* SnmpTcpPrinter::getConnection() {
    // The read lock is already released when connectToPrinter asks for the same lock for writing;
    // holding it across that call would block the thread on itself.
    if (TCPConnection* existing = currentConnection()) return existing;
    connectToPrinter();
    // Only the destructor drops the connection, so it may be read without the lock.
    return connection.get();
}

void SnmpTcpPrinter::connectToPrinter(const std::function<bool()>& keepGoing) {
    // The write lock is held during the whole connect, so other threads that ask for the
    // connection wait until it stands or has failed. None of them sees one half made.
    ScopedLock guard(&connectionLock, &RWMutexRsrcMgr::WrLock, &RWMutexRsrcMgr::Unlock);
    if (connection) {
        throw ThreadSafeException("SnmpTcpPrinter::connectToPrinter() Connection previously built!");
    }
    std::unique_ptr<TCPConnection> made;
    if (useAsyncMode) {
        made = std::make_unique<SocketConnectionAsync>();
    } else {
        // The concrete type is kept until the check is set, since only then is it handed over as a
        // plain TCPConnection. In async mode keepGoing is not used.
        auto sync = std::make_unique<TaverinConnection>();
        sync->setConnectCheck(keepGoing);
        made = std::move(sync);
    }
    // Set before the connect, so the connection has its sink from its first byte on.
    if (receivedSink) made->setReceivedSink(receivedSink);
    // A failed connect destroys the new object and leaves the printer without one.
    made->connect(ipAddress, printPort);
    connection = std::move(made);
}

void SnmpTcpPrinter::sendData(const void* data, uint32_t count) {
    // Tested before getConnection, so a bad call opens no connection. A null pointer with a count
    // of 0 is allowed, and still connects if nothing has yet.
    if (data == nullptr && count != 0) {
        throw BadArgumentsException(
            "SnmpTcpPrinter::sendData() Non-zero buffer size, with a NULL buffer!");
    }
    getConnection()->send(data, count);
}

void SnmpTcpPrinter::setReceivedSink(TCPConnection::Received sink) {
    // The write lock keeps this apart from connectToPrinter: the sink is either stored before a
    // new connection picks it up or given to the finished one below. Either way it is not lost.
    ScopedLock guard(&connectionLock, &RWMutexRsrcMgr::WrLock, &RWMutexRsrcMgr::Unlock);
    receivedSink = std::move(sink);
    if (connection) connection->setReceivedSink(receivedSink);
}

// Never connects: without a connection there is nothing received to pass on.
void SnmpTcpPrinter::passReceived() {
    TCPConnection* current = currentConnection();
    if (current != nullptr) current->passReceived();
}

bool SnmpTcpPrinter::sendFileData(int fd, uint32_t count) {
    // This connects when needed, even if the answer is then false. In async mode the cast gives
    // null before the file is touched, so the caller can read the same bytes and send them with
    // sendData over that connection.
    auto* taverin = dynamic_cast<TaverinConnection*>(getConnection());
    if (taverin == nullptr) return false;
    taverin->sendFile(fd, count);
    return true;
}

void SnmpTcpPrinter::receiveData(void* buffer, int32_t* count) {
    // Like sending, receiving opens the connection when there is none.
    getConnection()->receive(buffer, count);
}

void SnmpTcpPrinter::shutdownConnection(int32_t how) {
    TCPConnection* current = currentConnection();
    if (current != nullptr && current->isConnected()) current->shutdown(how);
}

// The closed connection object stays in place. A later getConnection returns it instead of
// connecting again, and connectToPrinter and setAsyncMode both refuse, so a printer object serves
// one connection in its life.
void SnmpTcpPrinter::closeConnection(bool discardPending) {
    TCPConnection* current = currentConnection();
    if (current != nullptr && current->isConnected()) current->close(discardPending);
}

void SnmpTcpPrinter::flushConnection() {
    TCPConnection* current = currentConnection();
    // With no open connection this returns quietly, so a normal return does not prove that data
    // arrived; confirmDelivery is the call for that.
    if (current != nullptr && current->isConnected()) current->flush();
}

void SnmpTcpPrinter::confirmDelivery() {
    // An empty job never connected and has nothing to deliver.
    TCPConnection* current = currentConnection();
    // Unlike flushConnection, this does not ask isConnected first: a job whose connection has gone
    // down must reach the connection's own check, not pass in silence.
    if (current != nullptr) current->confirmDelivery();
}

void SnmpTcpPrinter::drainConnection() {
    TCPConnection* current = currentConnection();
    // Used in the middle of a job, so the connection is neither closed nor shut down here.
    if (current != nullptr && current->isConnected()) current->drain();
}

bool SnmpTcpPrinter::isConnected() {
    TCPConnection* current = currentConnection();
    return current != nullptr && current->isConnected();
}

// The caller owns the result, which is separate from the printer's own SNMP access but uses the
// same credentials and local interface, with its own number of retries.
std::unique_ptr<SnmpSupport> SnmpTcpPrinter::newSnmpAccess(int retries) const {
    return std::make_unique<SnmpPlusPlus>(security, homeaddr, retries);
}

void SnmpTcpPrinter::openConnection(std::function<bool()> keepGoing) {
    // Lets a caller connect before the first data and pass a check for the connect. When a
    // connection exists, open or closed, nothing happens and keepGoing is dropped.
    if (currentConnection() == nullptr) connectToPrinter(keepGoing);
}

int SnmpTcpPrinter::connectionDescriptor() {
    TCPConnection* current = currentConnection();
    // -1 stands for a printer that has not connected.
    return current != nullptr ? current->descriptor() : -1;
}

bool SnmpTcpPrinter::setAsyncMode(bool async) {
    // The mode is read once, when the connection is made; a later change could not affect it and
    // would make getAsyncMode answer wrongly. A closed connection counts as well.
    if (currentConnection() != nullptr) throw ThreadSafeException("Connection is already in place");
    const bool previous = useAsyncMode;
    useAsyncMode = async;
    return previous;
}

bool SnmpTcpPrinter::probeConnection(const std::string& host, uint16_t port) {
    try {
        // A connection of its own, with no print data sent, so no printer's connection is touched.
        // A refused or failed connect becomes false instead of an exception.
        TaverinConnection probe;
        probe.connect(host, port);
        probe.close(false);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// --- asynchronous write status ----------------------------------------------

bool SnmpTcpPrinter::hasWriteCompleted() {
    TCPConnectionAsync& async = asyncConnection(currentConnection(), "hasWriteCompleted");
    // Read once into a local, so the switch and the assertion judge the same value even if the
    // writer moves on meanwhile.
    const int32_t state = async.getState();
    switch (state) {
        case StateError:
            throw ThreadSafeException(
                "SnmpTcpPrinter::hasWriteCompleted() Connection is in an internal error state");
        case StateCompleted:
            return true;
        case StatePending:
        case StateSending:
        // A cancelled or stopping write answers false just as a running one does, so a caller that
        // polls until true needs another way out after cancelWrite.
        case StateCancelled:
        case StateStopping:
            return false;
        default:
            VQ_ASSERT(state >= StateError && state <= StateStopping);
            return false;
    }
}

bool SnmpTcpPrinter::cancelWrite() {
    // Raises, like the other two status calls, when there is no open connection or it is not an
    // async one.
    return asyncConnection(currentConnection(), "cancelWrite").cancel();
}

int32_t SnmpTcpPrinter::getLastWriteError() {
    return asyncConnection(currentConnection(), "getLastWriteError").getLastError();
}

}  // namespace SNMP_Printing
}  // namespace VQ
