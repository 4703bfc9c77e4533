/*
 * Asks many SNMP agents questions at once over one socket and hands each answer to its handler
 * from runOnce. A question goes through request to send, which enters it in questions_ under a
 * token; the library gives that token back to onEvent, which moves the ended question to finished_
 * for runFinished to deliver. User-based questions first need the agent's engine ID, so they wait
 * in waiting_ behind a probe until it is known. The library's lock guards the library and the
 * engine table shared by the process, but not the session's own containers, so a session needs one
 * thread at a time.
 */
#include "snmp/NetSnmpAsyncSession.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "foundation/FailureLog.h"
#include "snmp/NetSnmpLibrary.h"
#include "snmp/NetSnmpPdu.h"
#include "snmp/NumericOid.h"
#include "foundation/ScopedLock.h"
#include "snmp/SnmpPlusPlus.h"
#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {
namespace {
// What an unanswered host is asked again without privacy: sysName, which
// every agent serves.
constexpr const char* kDiagnosisOid = "1.3.6.1.2.1.1.5.0";

// Datagrams read in one runOnce before the timers get their turn.
const int kReadsPerRound = 64;

using LibraryLock = ScopedLock<Mutex, void, void>;

// The lock lasts as long as the returned guard. send, stampEngine and releaseWaiting take it
// themselves, so they are called without it; onEvent runs with it already held by runOnce.
LibraryLock lockLibrary() {
    return LibraryLock(&NetSnmpLibrary::mutex(), &Mutex::lock, &Mutex::unlock);
}

// The magic value is a token cast to a pointer, never an address, so a late event for a forgotten
// question cannot lead to freed memory.
int libraryCallback(int operation, netsnmp_session* session, int /*requestId*/, netsnmp_pdu* pdu,
                    void* magic) {
    auto* owner = static_cast<NetSnmpAsyncSession*>(session->callback_magic);
    return owner->onEvent(operation, static_cast<long>(reinterpret_cast<intptr_t>(magic)), pdu);
}

// Packs the address, as it stands in s_addr, above the port in host byte order. Port 161 fills the
// low 16 bits as 0x00A1; releaseWaiting splits the key again with a shift by 16 and a mask.
uint64_t hostKey(uint32_t host, uint16_t port) { return (static_cast<uint64_t>(host) << 16) | port; }

// Each agent's engine ID, learned once per process by host and port. Only
// touched with the library's lock held.
std::map<uint64_t, std::vector<unsigned char>>& knownEngines() {
    static std::map<uint64_t, std::vector<unsigned char>> engines;
    return engines;
}

// The library's probe is a GET without bindings from the empty user, which
// has to be in the user table for the message to be built.
void addProbeUser() {
    // The user table belongs to the whole process, so a session opened later finds the entry and
    // adds no second one.
    if (usm_get_user(nullptr, 0, const_cast<char*>("")) != nullptr) return;
    // The entry and its strings come from the C allocator because the library takes the user over
    // and frees it with free.
    auto* user = static_cast<usmUser*>(std::calloc(1, sizeof(usmUser)));
    if (user == nullptr) throw std::bad_alloc();
    user->name = strdup("");
    user->secName = strdup("");
    user->authProtocolLen = OID_LENGTH(usmNoAuthProtocol);
    user->authProtocol = snmp_duplicate_objid(usmNoAuthProtocol, user->authProtocolLen);
    user->privProtocolLen = OID_LENGTH(usmNoPrivProtocol);
    user->privProtocol = snmp_duplicate_objid(usmNoPrivProtocol, user->privProtocolLen);
    usm_add_user(user);
}

// The library takes the engine of the first report a session receives as
// the session's own and would stamp it on the probes to other hosts: the
// session keeps none, each request carries its host's.
void forgetSessionEngine(netsnmp_session* session) {
    if (session == nullptr) return;
    SNMP_FREE(session->securityEngineID);
    session->securityEngineIDLen = 0;
    SNMP_FREE(session->contextEngineID);
    session->contextEngineIDLen = 0;
}

// Where a received PDU came from, as the UDP transport recorded it.
bool cameFrom(const netsnmp_pdu* pdu, uint32_t host, uint16_t port) {
    // The length is compared first, because another kind of transport would record a different
    // structure and the cast below would misread it.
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
    open(localAddress, version, community, nullptr, SnmpPlusPlus::kDefaultRetries,
         SnmpPlusPlus::kTimeoutMicroseconds);
}

// A null security pointer is what tells open that the session is community-based; the user-based
// form passes the structure and leaves the community unused.
NetSnmpAsyncSession::NetSnmpAsyncSession(const std::string& localAddress, const SnmpSecurity& security,
                                         int retries, long timeoutMicroseconds) {
    if (security.userBased()) {
        open(localAddress, SNMP_VERSION_3, std::string(), &security, retries, timeoutMicroseconds);
    } else {
        open(localAddress, SnmpPlusPlus::toSnmpVersion(security.version), security.community, nullptr,
             retries, timeoutMicroseconds);
    }
}

void NetSnmpAsyncSession::open(const std::string& localAddress, long version, const std::string& community,
                               const SnmpSecurity* security, int retries, long timeoutMicroseconds) {
    NetSnmpLibrary::SessionOpening opening;
    // Requests name their host themselves; the session's own peer is never
    // sent to, it only gives the transport its kind.
    opening.peer = "127.0.0.1:161";
    opening.localAddress = localAddress;
    opening.version = version;
    opening.community = community;
    opening.userBased = security != nullptr;
    opening.retries = retries;
    opening.timeoutMicroseconds = timeoutMicroseconds;
    if (security != nullptr) {
        // Both are set before the session opens, because the functions passed to openSession read
        // them.
        userBased_ = true;
        security_ = *security;
    }
    handle_ = NetSnmpLibrary::openSession(
        opening,
        [this](netsnmp_session& config) {
            if (userBased_) {
                NetSnmpLibrary::describeUser(config, security_);
                // Engines are found per host below, never by the library's blocking probe.
                config.flags |= SNMP_FLAGS_DONT_PROBE;
            }
            config.callback = libraryCallback;
            // The library keeps this object's address for its callbacks, so the object has to stay
            // where it is until the session is closed.
            config.callback_magic = this;
        },
        [this](void* handle) {
            if (!userBased_) return;
            // Opening clears the flag; it has to stay for every later request.
            snmp_sess_session(handle)->flags |= SNMP_FLAGS_DONT_PROBE;
            addProbeUser();
        });
}

// Questions still open, and ended ones not yet delivered, go without a call to their handlers. As
// questions_ is emptied before the close, an event raised during it would find no token in onEvent
// and change nothing.
NetSnmpAsyncSession::~NetSnmpAsyncSession() {
    questions_.clear();
    waiting_.clear();
    try {
        LibraryLock guard = lockLibrary();
        snmp_sess_close(handle_);
    } catch (const std::exception&) {
        // Locking failed; closing unguarded still releases the socket.
        FailureLog::dropped("The SNMP library's lock failed while a session closed");
        snmp_sess_close(handle_);
    }
}

// Parses all the names before anything is sent, so one bad OID refuses the whole question. Even
// that refusal reaches the handler from a later runOnce, not from inside this call.
void NetSnmpAsyncSession::get(const std::string& host, int32_t port,
                              const std::vector<std::string>& oids, AnswerHandler done) {
    std::vector<NumericOid> names(oids.size());
    for (std::size_t i = 0; i < oids.size(); ++i) {
        if (!NumericOid::parse(oids[i], names[i])) {
            fail([done](const Exchange& e) { if (done) done(e.answer); }, "Invalid OID");
            return;
        }
    }
    request(host, port, NetSnmpPdu::getRequest(names), [done = std::move(done)](const Exchange& e) {
        if (done) done(e.answer);
    });
}

// Takes over the PDU and the handler. A community question is sent at once; a user-based one is
// sent only if its host's engine is known and is otherwise held, so several questions to a new
// host cost one probe between them.
void NetSnmpAsyncSession::request(const std::string& host, int32_t port, NetSnmpPdu pdu, ExchangeHandler done) {
    uint32_t address = 0;
    if (host.empty() || !lookUpIPv4Host(host, address)) {
        fail(std::move(done), "Invalid destination");
        return;
    }
    // Only the low 16 bits of the port count.
    const auto wirePort = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
    if (userBased_) {
        if (!stampEngine(address, wirePort, pdu)) {
            std::vector<Waiting>& queue = waiting_[hostKey(address, wirePort)];
            // A queue with entries means that a probe is out or its end is still to be handled by
            // releaseWaiting. This has to be read before the push, or the first question would
            // take itself for an earlier one and no probe would be sent.
            const bool probeRunning = !queue.empty();
            queue.push_back(Waiting{std::move(pdu), std::move(done)});
            if (!probeRunning) sendProbe(address, wirePort);
            return;
        }
    }
    send(address, wirePort, std::move(pdu), std::move(done), false);
}

// Makes the PDU a version 3 message for its host's engine and returns true, or returns false and
// leaves the PDU untouched when no usable engine is known. request then probes the host, while
// diagnoseSilence gives up.
bool NetSnmpAsyncSession::stampEngine(uint32_t host, uint16_t port, NetSnmpPdu& pdu) {
    std::vector<unsigned char> engine;
    {
        LibraryLock guard = lockLibrary();
        const auto known = knownEngines().find(hostKey(host, port));
        // Copied, so that the bytes can be used after the lock is released, when another session
        // may change the table.
        if (known != knownEngines().end()) engine = known->second;
        // Another session of the process may have left other keys for this
        // user; cheap when it left the same.
        if (!engine.empty() && !NetSnmpLibrary::addUserForEngine(security_, engine)) {
            // Asked anew; a second failure then ends the host's questions.
            knownEngines().erase(hostKey(host, port));
            engine.clear();
        }
    }
    if (engine.empty()) return false;
    snmp_pdu* raw = pdu.get();
    raw->version = SNMP_VERSION_3;
    // The PDU owns both IDs and they are freed with it, so old values are freed first and each
    // field gets a copy of its own. The context engine equals the security engine because the
    // agent itself is being asked.
    SNMP_FREE(raw->securityEngineID);
    SNMP_FREE(raw->contextEngineID);
    raw->securityEngineID = static_cast<u_char*>(netsnmp_memdup(engine.data(), engine.size()));
    raw->securityEngineIDLen = engine.size();
    raw->contextEngineID = static_cast<u_char*>(netsnmp_memdup(engine.data(), engine.size()));
    raw->contextEngineIDLen = engine.size();
    if (raw->securityEngineID == nullptr || raw->contextEngineID == nullptr) throw std::bad_alloc();
    return true;
}

// A message an agent cannot decrypt may get no reply, which looks the same as a dead host. Each
// timed-out question with privacy is therefore followed by one with authentication only: a normal
// reply to that means the privacy settings are wrong, and silence means a real timeout. The first
// question's handler moves along, so it is called for the final outcome only.
void NetSnmpAsyncSession::diagnoseSilence() {
    std::vector<Unanswered> silent;
    // The list is taken whole before sending, so entries added later wait for the next round.
    silent.swap(unanswered_);
    for (Unanswered& question : silent) {
        NumericOid sysName;
        NumericOid::parse(kDiagnosisOid, sysName);
        NetSnmpPdu pdu = NetSnmpPdu::getRequest(sysName);
        // Overrides the session's level for this one PDU, since the session itself keeps asking
        // with privacy.
        pdu.get()->securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
        if (!stampEngine(question.host, question.port, pdu)) {
            Exchange exchange;
            exchange.answer.timedOut = true;
            finished_.push_back(Ended{std::move(question.done), std::move(exchange), 0, 0});
            continue;
        }
        send(question.host, question.port, std::move(pdu), std::move(question.done), false, true);
    }
}

// The probe carries no engine ID, so a version 3 agent replies with a report that names its own.
// It has no handler: its end is noted in probed_, where releaseWaiting picks it up.
void NetSnmpAsyncSession::sendProbe(uint32_t host, uint16_t port) {
    snmp_pdu* probe = snmp_pdu_create(SNMP_MSG_GET);
    if (probe == nullptr) throw std::bad_alloc();
    // Given an owner at once, so that the PDU is freed if the allocation below fails.
    NetSnmpPdu owned(probe);
    probe->version = SNMP_VERSION_3;
    probe->securityModel = SNMP_SEC_MODEL_USM;
    probe->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    probe->securityName = strdup("");
    probe->securityNameLen = 0;
    if (probe->securityName == nullptr) throw std::bad_alloc();
    send(host, port, std::move(owned), nullptr, true);
}

// Sends one PDU and enters its question. The library owns the PDU after a successful send; after a
// failed one it is still held by request and freed on return.
void NetSnmpAsyncSession::send(uint32_t address, uint16_t wirePort, NetSnmpPdu request, ExchangeHandler done,
                               bool probe, bool diagnosis) {
    // The destination travels with the request, so one socket serves every
    // host; the library frees it with the request.
    auto* to = static_cast<netsnmp_indexed_addr_pair*>(std::calloc(1, sizeof(netsnmp_indexed_addr_pair)));
    if (to == nullptr) throw std::bad_alloc();
    to->remote_addr.sin.sin_family = AF_INET;
    to->remote_addr.sin.sin_addr.s_addr = address;
    to->remote_addr.sin.sin_port = htons(wirePort);
    request.get()->transport_data = to;
    request.get()->transport_data_length = sizeof(netsnmp_indexed_addr_pair);

    // Tokens count upwards and are not handed out again, so a late event for a cancelled question
    // cannot be taken for a newer one.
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
        // The library allocates this text for its caller, who has to free it even when only the
        // code is wanted.
        std::free(detail);
        if (probe) {
            // A probe that could not be sent ends like an unanswered one, so that the questions
            // held behind it are released too.
            probed_.push_back(hostKey(address, wirePort));
            return;
        }
        fail(std::move(done), NetSnmpLibrary::apiErrorText(libraryError));
        return;
    }
    // Answers are read in runOnce, so entering the question after the send is still in time.
    request.release();
    Question& question = questions_[token];
    question.host = address;
    question.port = wirePort;
    question.probe = probe;
    question.diagnosis = diagnosis;
    question.done = std::move(done);
}

// The return value tells the library whether its request is settled: 1 accepts the event, 0 leaves
// the request waiting. Since the lock is held here, this method neither sends nor calls a handler;
// it only moves questions to finished_, probed_ or unanswered_, which runOnce works through
// afterwards.
int NetSnmpAsyncSession::onEvent(int operation, long token, const void* data) {
    const auto it = questions_.find(token);
    // A question forgotten by cancelAll: its end interests nobody.
    if (it == questions_.end()) return 1;
    const auto* pdu = static_cast<const netsnmp_pdu*>(data);
    const Question& question = it->second;
    const bool received = operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || operation == NETSNMP_CALLBACK_OP_SEC_ERROR;
    // Someone else answering with the right request id is not the host.
    if (received && (pdu == nullptr || !cameFrom(pdu, question.host, question.port))) return 0;
    // Probes come before the general handling of reports, because the reply a probe hopes for is
    // itself a report and would otherwise count as a refusal.
    if (received && question.probe) {
        // The report of an unknown engine names the agent's engine.
        if (pdu->command == SNMP_MSG_REPORT && pdu->securityEngineIDLen > 0 &&
            pdu->securityEngineIDLen <= SNMP_MAX_ENG_SIZE) {
            std::vector<unsigned char> engine(pdu->securityEngineID,
                                              pdu->securityEngineID + pdu->securityEngineIDLen);
            // Called inside runOnce's read, with the library's lock held.
            if (NetSnmpLibrary::addUserForEngine(security_, engine)) {
                knownEngines()[hostKey(question.host, question.port)] = std::move(engine);
            } else {
                // An engine for which the user cannot be set up is not kept, so releaseWaiting
                // ends the held questions instead of sending them.
                knownEngines().erase(hostKey(question.host, question.port));
            }
        }
        // The key is built before the erase, because question refers into the entry being removed.
        // This runs for whatever reply the host gave, so the queue behind the probe cannot stay
        // stuck.
        probed_.push_back(hostKey(question.host, question.port));
        questions_.erase(it);
        return 1;
    }
    if (received && pdu->command == SNMP_MSG_REPORT) {
        const int refusal = snmpv3_get_report_type(const_cast<netsnmp_pdu*>(pdu));
        // Before its last retry the library resends at once, with the agent's
        // time taken from the report.
        if (refusal == SNMPERR_NOT_IN_TIME_WINDOW && operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE)
            return 1;
        finish(token, Exchange{}, 0, refusal);
        return 1;
    }
    // Reports were handled above, so a wrong user or authentication key is still named as such. A
    // reply that carries an error status counts here as well, since it too passed authentication.
    if (received && question.diagnosis) {
        // Authenticated, so the agent and the authentication key are right.
        finish(token, Exchange{}, 0, SNMPERR_DECRYPTION_ERR);
        return 1;
    }
    if (received) {
        Exchange exchange;
        if (pdu->errstat != SNMP_ERR_NOERROR) {
            // The agent's error covers the whole request, so no variables are passed on;
            // runFinished turns the status into text.
            finish(token, std::move(exchange), pdu->errstat);
            return 1;
        }
        exchange.answer.answered = true;
        exchange.variables = NetSnmpPdu::variablesOf(pdu);
        // Values keep the order of the variables. Handlers given to get see only these, while
        // those given to request see the variables too.
        for (const SnmpVariable& v : exchange.variables) exchange.answer.values.push_back({v.value, v.octetString});
        finish(token, std::move(exchange));
        return 1;
    }
    if (operation == NETSNMP_CALLBACK_OP_TIMED_OUT || operation == NETSNMP_CALLBACK_OP_SEND_FAILED ||
        operation == NETSNMP_CALLBACK_OP_DISCONNECT) {
        if (question.probe) {
            probed_.push_back(hostKey(question.host, question.port));
            questions_.erase(it);
            return 1;
        }
        // Only a timeout leaves open whether privacy was at fault; a failed send does not.
        // Excluding diagnosis questions keeps a silent host from being asked again without end.
        if (operation == NETSNMP_CALLBACK_OP_TIMED_OUT && userBased_ && !question.diagnosis &&
            security_.priv != SnmpPrivProtocol::none) {
            // Asked again from runOnce, outside the library's callback.
            unanswered_.push_back(Unanswered{question.host, question.port, std::move(it->second.done)});
            questions_.erase(it);
            return 1;
        }
        Exchange exchange;
        if (operation == NETSNMP_CALLBACK_OP_TIMED_OUT) {
            exchange.answer.timedOut = true;
        } else {
            exchange.answer.error = "Failure in sendto";
        }
        finish(token, std::move(exchange));
        return 1;
    }
    return 1;
}

// Moves the handler out and removes the question, so a second end for the same token finds nothing
// and a handler is queued at most once.
void NetSnmpAsyncSession::finish(long token, Exchange exchange, long errorStatus, int refusal) {
    const auto it = questions_.find(token);
    if (it == questions_.end()) return;
    finished_.push_back(Ended{std::move(it->second.done), std::move(exchange), errorStatus, refusal});
    questions_.erase(it);
}

// For errors known before anything is sent. Queueing them spares callers from being called back
// while they are still inside get or request, and makes the next runOnce return without waiting.
void NetSnmpAsyncSession::fail(ExchangeHandler done, std::string text) {
    Exchange exchange;
    exchange.answer.error = std::move(text);
    finished_.push_back(Ended{std::move(done), std::move(exchange), 0, 0});
}

// Held questions are not in questions_, which contains their probe instead, so they have to be
// counted apart.
std::size_t NetSnmpAsyncSession::waitingCount() const {
    std::size_t count = 0;
    for (const auto& entry : waiting_) count += entry.second.size();
    return count;
}

// Deals with the hosts whose probe has ended: questions held for them are sent if the engine is
// now known and end as timed out if it is not.
void NetSnmpAsyncSession::releaseWaiting() {
    std::vector<uint64_t> ended;
    ended.swap(probed_);
    for (uint64_t key : ended) {
        const auto it = waiting_.find(key);
        if (it == waiting_.end()) continue;
        // The queue is taken out of waiting_ before anything is asked again. request may hold a
        // question for the same host once more, and it starts a new probe only when it finds the
        // queue empty.
        std::vector<Waiting> held = std::move(it->second);
        waiting_.erase(it);
        bool known = false;
        {
            LibraryLock guard = lockLibrary();
            known = knownEngines().count(key) > 0;
        }
        const auto host = static_cast<uint32_t>(key >> 16);
        const auto port = static_cast<uint16_t>(key & 0xFFFFu);
        char text[INET_ADDRSTRLEN] = {};
        in_addr address{};
        address.s_addr = host;
        ::inet_ntop(AF_INET, &address, text, sizeof(text));
        for (Waiting& w : held) {
            if (known) {
                request(text, port, std::move(w.pdu), std::move(w.done));
            } else {
                // No engine answered: the host is as silent as a v1 agent that does not answer.
                Exchange exchange;
                exchange.answer.timedOut = true;
                finished_.push_back(Ended{std::move(w.done), std::move(exchange), 0, 0});
            }
        }
    }
}

// One round of work, to be called repeatedly: wait for a datagram or the next retry, read what has
// arrived, run the timers, then deliver. The wait is skipped when ended questions or probes are
// already there to be handled.
void NetSnmpAsyncSession::runOnce(std::chrono::milliseconds limit) {
    if (!finished_.empty() || !probed_.empty() || !unanswered_.empty()) limit = std::chrono::milliseconds(0);
    int descriptor = -1;
    timeval wait{};
    // A limit of 1500 ms becomes 1 s and 500000 microseconds.
    wait.tv_sec = static_cast<time_t>(limit.count() / 1000);
    wait.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    {
        LibraryLock guard = lockLibrary();
        netsnmp_transport* transport = snmp_sess_transport(handle_);
        descriptor = transport ? transport->sock : -1;
        // The library insists on filling a descriptor set, but only the time is used; poll does
        // the waiting and has no upper bound on descriptor numbers.
        netsnmp_large_fd_set ignored;
        netsnmp_large_fd_set_init(&ignored, FD_SETSIZE);
        int count = 0;
        int block = 0;
        // Shortens the wait to the next retry that is due.
        snmp_sess_select_info2(handle_, &count, &ignored, &wait, &block);
        netsnmp_large_fd_set_cleanup(&ignored);
    }
    // Rounded up, so 400 microseconds become 1 ms. Rounded down they would be 0, and the caller's
    // loop would spin until the retry fell due.
    int waitMs = static_cast<int>(wait.tv_sec * 1000 + (wait.tv_usec + 999) / 1000);
    for (int reads = 0; descriptor >= 0 && reads < kReadsPerRound; ++reads) {
        pollfd readable{descriptor, POLLIN, 0};
        // Only the first poll waits, and without the lock, so that other sessions can use the
        // library meanwhile. The later ones just ask whether more has arrived; a timeout or an
        // error ends the reading, and the timers still run.
        if (::poll(&readable, 1, reads == 0 ? waitMs : 0) <= 0) break;
        LibraryLock guard = lockLibrary();
        netsnmp_large_fd_set ready;
        netsnmp_large_fd_set_init(&ready, descriptor + 1);
        netsnmp_large_fd_setfd(descriptor, &ready);
        snmp_sess_read2(handle_, &ready);
        netsnmp_large_fd_set_cleanup(&ready);
        if (userBased_) forgetSessionEngine(snmp_sess_session(handle_));
    }
    {
        LibraryLock guard = lockLibrary();
        // Resends what is due and reports exhausted questions to onEvent. It follows the reading,
        // so an answer already received is not counted as late.
        snmp_sess_timeout(handle_);
    }
    // These two come before runFinished because both may add ended questions, which are then
    // delivered in this same round.
    releaseWaiting();
    diagnoseSilence();
    runFinished();
}

void NetSnmpAsyncSession::runFinished() {
    // Handlers may ask again, which only appends: take the ones there are now.
    std::deque<Ended> ready;
    ready.swap(finished_);
    for (Ended& ended : ready) {
        SnmpAnswer& answer = ended.exchange.answer;
        // The order decides which text is used: a refusal first, then a timeout, then the agent's
        // error status. An error that fail or onEvent has already written matches none of them and
        // is passed on unchanged.
        if (ended.refusal != 0) {
            answer.refused = NetSnmpLibrary::isCredentialsRefusal(ended.refusal);
            answer.error = answer.refused ? NetSnmpLibrary::refusalSentence(ended.refusal)
                                          : NetSnmpLibrary::apiErrorText(ended.refusal);
        } else if (answer.timedOut) {
            answer.error = NetSnmpLibrary::apiErrorText(SNMPERR_TIMEOUT);
        } else if (ended.errorStatus != 0) {
            answer.error = NetSnmpLibrary::protocolErrorText(ended.errorStatus);
        }
        if (ended.done) ended.done(ended.exchange);
    }
}

// Drops each question without calling its handler, while engines already learned stay known.
// questions_ and waiting_ have to be emptied together: with its probe forgotten, a queue left
// behind would make request believe a probe was still running, and that host would not be asked
// again.
void NetSnmpAsyncSession::cancelAll() {
    // The library's timers of these requests run on, answered by nobody.
    questions_.clear();
    finished_.clear();
    waiting_.clear();
    probed_.clear();
    unanswered_.clear();
}

std::unique_ptr<SnmpAsyncSupport> getAsyncSnmpImpl(int32_t version, const std::string& community,
                                                   const IPAddress& localAddress) {
    return std::make_unique<NetSnmpAsyncSession>(SnmpPlusPlus::dottedQuad(localAddress.address),
                                                 SnmpPlusPlus::toSnmpVersion(version), community);
}

std::unique_ptr<SnmpAsyncSupport> getAsyncSnmpImpl(const SnmpSecurity& security, const IPAddress& localAddress) {
    return std::make_unique<NetSnmpAsyncSession>(SnmpPlusPlus::dottedQuad(localAddress.address), security,
                                                 SnmpPlusPlus::kDefaultRetries, SnmpPlusPlus::kTimeoutMicroseconds);
}

}  // namespace SNMP_Printing
}  // namespace VQ
