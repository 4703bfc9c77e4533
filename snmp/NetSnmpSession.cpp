#include "snmp/NetSnmpSession.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <exception>

#include "foundation/FailureLog.h"
#include "snmp/NetSnmpLibrary.h"
#include "foundation/ScopedLock.h"
#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {

static_assert(SnmpErrorStatusException::kNoSuchName == SNMP_ERR_NOSUCHNAME,
              "the exception carries the wire's error status");

NetSnmpSession::NetSnmpSession(const NetSnmpSessionSettings& settings) : handle_(nullptr) {
    NetSnmpLibrary::SessionOpening opening;
    opening.peer = settings.agentAddress + ":" + std::to_string(settings.agentPort);
    opening.localAddress = settings.localAddress;
    opening.version = settings.version;
    opening.community = settings.community;
    opening.retries = settings.retries;
    opening.timeoutMicroseconds = settings.timeoutMicroseconds;
    // If opening throws, the destructor never runs, so it can rely on a handle that was opened.
    handle_ = NetSnmpLibrary::openSession(opening);
}

NetSnmpSession::~NetSnmpSession() {
    try {
        ScopedLock<Mutex, void, void> guard(&NetSnmpLibrary::mutex(), &Mutex::lock,
                                            &Mutex::unlock);
        snmp_sess_close(handle_);
    } catch (const std::exception&) {
        // Locking failed; closing unguarded still releases the socket.
        FailureLog::dropped("The SNMP library's lock failed while a session closed");
        snmp_sess_close(handle_);
    }
}

NetSnmpPdu NetSnmpSession::exchange(NetSnmpPdu request) {
    snmp_pdu* answer = nullptr;
    // The library takes the request over, also when sending fails.
    const int status = snmp_sess_synch_response(handle_, request.release(), &answer);
    // Owned before any check, so the throws below free the answer too.
    NetSnmpPdu response(answer);
    if (status == STAT_TIMEOUT) throw ThreadSafeException(NetSnmpLibrary::apiErrorText(SNMPERR_TIMEOUT));
    if (status != STAT_SUCCESS || answer == nullptr) {
        // Stays the general error unless the library reports a more precise one.
        int libraryError = SNMPERR_GENERR;
        int systemError = 0;
        char* detail = nullptr;
        snmp_sess_error(handle_, &libraryError, &systemError, &detail);
        // The library allocates this text for the caller; freeing null is harmless.
        std::free(detail);
        throw ThreadSafeException(NetSnmpLibrary::apiErrorText(libraryError));
    }
    // The exchange itself worked, but the agent reported an error. The index counts bindings from
    // 1, so status 2 with index 1 means the first variable has no such name.
    if (answer->errstat != SNMP_ERR_NOERROR)
        throw SnmpErrorStatusException(NetSnmpLibrary::protocolErrorText(answer->errstat),
                                       answer->errstat, answer->errindex);
    return response;
}

}  // namespace SNMP_Printing
}  // namespace VQ
