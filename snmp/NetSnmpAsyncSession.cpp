#include "snmp/NetSnmpAsyncSession.h"

#include "foundation/FailureLog.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "snmp/NetSnmpLibrary.h"
#include "snmp/NetSnmpPdu.h"
#include "snmp/NumericOid.h"
#include "foundation/ScopedLock.h"
#include "snmp/SnmpPlusPlus.h"
#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

// Datagrams read in one runOnce before the timers get their turn.
const int kReadsPerRound = 64;

using LibraryLock = ScopedLock<Mutex, void, void>;

LibraryLock lockLibrary() {
    return LibraryLock(&NetSnmpLibrary::mutex(), &Mutex::lock, &Mutex::unlock);
}

int libraryCallback(int operation, netsnmp_session* session, int /*requestId*/, netsnmp_pdu* pdu,
                    void* magic) {
    auto* owner = static_cast<NetSnmpAsyncSession*>(session->callback_magic);
    return owner->onEvent(operation, static_cast<long>(reinterpret_cast<intptr_t>(magic)), pdu);
}

// Where a received PDU came from, as the UDP transport recorded it.
bool cameFrom(const netsnmp_pdu* pdu, uint32_t host, uint16_t port) {
    if (pdu->transport_data == nullptr ||
        pdu->transport_data_length != static_cast<int>(sizeof(netsnmp_indexed_addr_pair)))
        return false;
    const auto* pair = static_cast<const netsnmp_indexed_addr_pair*>(pdu->transport_data);
    return pair->remote_addr.sin.sin_family == AF_INET &&
           pair->remote_addr.sin.sin_addr.s_addr == host &&
           pair->remote_addr.sin.sin_port == htons(port);
}


}  // namespace

NetSnmpAsyncSession::NetSnmpAsyncSession(const std::string& localAddress, long version,
                                         const std::string& community) {
    NetSnmpLibrary::initialise();
    // Requests name their host themselves; the session's own peer is never
    // sent to, it only gives the transport its kind.
    std::string peer = "udp:127.0.0.1:161";
    std::string local = localAddress;
    std::string communityCopy = community;

    netsnmp_session config;
    snmp_sess_init(&config);
    config.peername = &peer[0];
    config.localname = &local[0];
    config.version = version;
    config.community = reinterpret_cast<u_char*>(&communityCopy[0]);
    config.community_len = communityCopy.size();
    config.retries = SnmpPlusPlus::kDefaultRetries;
    config.timeout = SnmpPlusPlus::kTimeoutMicroseconds;
    config.callback = libraryCallback;
    config.callback_magic = this;
    {
        // Opening applies localname through a process-wide setting for a moment.
        LibraryLock guard = lockLibrary();
        handle_ = snmp_sess_open(&config);
    }
    if (handle_ == nullptr) throw ThreadSafeException("Can't create SNMP session");
}

NetSnmpAsyncSession::~NetSnmpAsyncSession() {
    questions_.clear();
    try {
        LibraryLock guard = lockLibrary();
        snmp_sess_close(handle_);
    } catch (...) {
        // Locking failed; closing unguarded still releases the socket.
        FailureLog::dropped("The SNMP library's lock failed while a session closed");
        snmp_sess_close(handle_);
    }
}

void NetSnmpAsyncSession::get(const std::string& host, int32_t port,
                              const std::vector<std::string>& oids, AnswerHandler done) {
    uint32_t address = 0;
    std::vector<NumericOid> names(oids.size());
    for (std::size_t i = 0; i < oids.size(); ++i) {
        if (!NumericOid::parse(oids[i], names[i])) {
            fail(std::move(done), "Invalid OID");
            return;
        }
    }
    if (host.empty() || !lookUpIPv4Host(host, address)) {
        fail(std::move(done), "Invalid destination");
        return;
    }
    NetSnmpPdu request = NetSnmpPdu::getRequest(names);
    // The destination travels with the request, so one socket serves every
    // host; the library frees it with the request.
    auto* to = static_cast<netsnmp_indexed_addr_pair*>(std::calloc(1, sizeof(netsnmp_indexed_addr_pair)));
    if (to == nullptr) throw std::bad_alloc();
    to->remote_addr.sin.sin_family = AF_INET;
    to->remote_addr.sin.sin_addr.s_addr = address;
    // Only the low 16 bits of the port count.
    const auto wirePort = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
    to->remote_addr.sin.sin_port = htons(wirePort);
    request.get()->transport_data = to;
    request.get()->transport_data_length = sizeof(netsnmp_indexed_addr_pair);

    const long token = nextToken_++;
    int requestId = 0;
    {
        LibraryLock guard = lockLibrary();
        requestId = snmp_sess_async_send(handle_, request.get(), libraryCallback,
                                         reinterpret_cast<void*>(static_cast<intptr_t>(token)));
    }
    if (requestId == 0) {
        // Not sent: the request is still ours and goes with `request`.
        int libraryError = SNMPERR_GENERR;
        int systemError = 0;
        char* detail = nullptr;
        {
            LibraryLock guard = lockLibrary();
            snmp_sess_error(handle_, &libraryError, &systemError, &detail);
        }
        std::free(detail);
        fail(std::move(done), NetSnmpLibrary::apiErrorText(libraryError));
        return;
    }
    request.release();
    Question& question = questions_[token];
    question.host = address;
    question.port = wirePort;
    question.requestId = requestId;
    question.done = std::move(done);
}

int NetSnmpAsyncSession::onEvent(int operation, long token, const void* data) {
    const auto it = questions_.find(token);
    // A question forgotten by cancelAll: its end interests nobody.
    if (it == questions_.end()) return 1;
    const auto* pdu = static_cast<const netsnmp_pdu*>(data);
    if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) {
        // Someone else answering with the right request id is not the host.
        if (pdu == nullptr || !cameFrom(pdu, it->second.host, it->second.port)) return 0;
        SnmpAnswer answer;
        if (pdu->errstat != SNMP_ERR_NOERROR) {
            finish(token, std::move(answer), pdu->errstat);
            return 1;
        }
        answer.answered = true;
        for (SnmpVariable& v : NetSnmpPdu::variablesOf(pdu))
            answer.values.push_back({std::move(v.value), v.octetString});
        finish(token, std::move(answer));
        return 1;
    }
    if (operation == NETSNMP_CALLBACK_OP_TIMED_OUT) {
        SnmpAnswer answer;
        answer.timedOut = true;
        finish(token, std::move(answer));
        return 1;
    }
    if (operation == NETSNMP_CALLBACK_OP_SEND_FAILED || operation == NETSNMP_CALLBACK_OP_DISCONNECT) {
        SnmpAnswer answer;
        answer.error = "Failure in sendto";
        finish(token, std::move(answer));
        return 1;
    }
    return 1;
}

void NetSnmpAsyncSession::finish(long token, SnmpAnswer answer, long errorStatus) {
    const auto it = questions_.find(token);
    if (it == questions_.end()) return;
    finished_.push_back(Ended{std::move(it->second.done), std::move(answer), errorStatus});
    questions_.erase(it);
}

void NetSnmpAsyncSession::fail(AnswerHandler done, std::string text) {
    SnmpAnswer answer;
    answer.error = std::move(text);
    finished_.push_back(Ended{std::move(done), std::move(answer), 0});
}

void NetSnmpAsyncSession::runOnce(std::chrono::milliseconds limit) {
    if (!finished_.empty()) limit = std::chrono::milliseconds(0);
    int descriptor = -1;
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(limit.count() / 1000);
    wait.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    {
        LibraryLock guard = lockLibrary();
        netsnmp_transport* transport = snmp_sess_transport(handle_);
        descriptor = transport ? transport->sock : -1;
        netsnmp_large_fd_set ignored;
        netsnmp_large_fd_set_init(&ignored, FD_SETSIZE);
        int count = 0;
        int block = 0;
        // Shortens the wait to the next retry that is due.
        snmp_sess_select_info2(handle_, &count, &ignored, &wait, &block);
        netsnmp_large_fd_set_cleanup(&ignored);
    }
    int waitMs = static_cast<int>(wait.tv_sec * 1000 + (wait.tv_usec + 999) / 1000);
    for (int reads = 0; descriptor >= 0 && reads < kReadsPerRound; ++reads) {
        pollfd readable{descriptor, POLLIN, 0};
        if (::poll(&readable, 1, reads == 0 ? waitMs : 0) <= 0) break;
        LibraryLock guard = lockLibrary();
        netsnmp_large_fd_set ready;
        netsnmp_large_fd_set_init(&ready, descriptor + 1);
        netsnmp_large_fd_setfd(descriptor, &ready);
        snmp_sess_read2(handle_, &ready);
        netsnmp_large_fd_set_cleanup(&ready);
    }
    {
        LibraryLock guard = lockLibrary();
        snmp_sess_timeout(handle_);
    }
    runFinished();
}

void NetSnmpAsyncSession::runFinished() {
    // Handlers may ask again, which only appends: take the ones there are now.
    std::deque<Ended> ready;
    ready.swap(finished_);
    for (Ended& ended : ready) {
        if (ended.answer.timedOut) {
            ended.answer.error = NetSnmpLibrary::apiErrorText(SNMPERR_TIMEOUT);
        } else if (ended.errorStatus != 0) {
            ended.answer.error = NetSnmpLibrary::protocolErrorText(ended.errorStatus);
        }
        if (ended.done) ended.done(ended.answer);
    }
}

void NetSnmpAsyncSession::cancelAll() {
    // The library's timers of these requests run on, answered by nobody.
    questions_.clear();
    finished_.clear();
}

std::unique_ptr<SnmpAsyncSupport> getAsyncSnmpImpl(int32_t version, const std::string& community,
                                                   const IPAddress& localAddress) {
    return std::make_unique<NetSnmpAsyncSession>(SnmpPlusPlus::dottedQuad(localAddress.address),
                                                 SnmpPlusPlus::toSnmpVersion(version), community);
}

}  // namespace SNMP_Printing
}  // namespace VQ
