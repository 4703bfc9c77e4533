#include "snmp/NetSnmpAsyncSession.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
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

LibraryLock lockLibrary() {
    return LibraryLock(&NetSnmpLibrary::mutex(), &Mutex::lock, &Mutex::unlock);
}

int libraryCallback(int operation, netsnmp_session* session, int /*requestId*/, netsnmp_pdu* pdu,
                    void* magic) {
    auto* owner = static_cast<NetSnmpAsyncSession*>(session->callback_magic);
    return owner->onEvent(operation, static_cast<long>(reinterpret_cast<intptr_t>(magic)), pdu);
}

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
    if (usm_get_user(nullptr, 0, const_cast<char*>("")) != nullptr) return;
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
    // The retries are sent from here, each with a message ID of its own.
    opening.retries = 0;
    retries_ = retries < 0 ? 0 : retries;
    opening.timeoutMicroseconds = timeoutMicroseconds;
    if (security != nullptr) {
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
            config.callback_magic = this;
        },
        [this](void* handle) {
            // Below zero the library sends nothing again by itself, not even
            // at once after a notInTimeWindow report (opening would read a
            // negative value as "the default").
            snmp_sess_session(handle)->retries = -1;
            if (!userBased_) return;
            // Opening clears the flag; it has to stay for every later request.
            snmp_sess_session(handle)->flags |= SNMP_FLAGS_DONT_PROBE;
            addProbeUser();
        });
}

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

void NetSnmpAsyncSession::request(const std::string& host, int32_t port, NetSnmpPdu pdu, ExchangeHandler done) {
    uint32_t address = 0;
    if (host.empty() || !lookUpIPv4Host(host, address)) {
        fail(std::move(done), "Invalid destination");
        return;
    }
    // Only the low 16 bits of the port count.
    const auto wirePort = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
    ask(newQuestion(address, wirePort, Kind::question, std::move(pdu), std::move(done)));
}

NetSnmpAsyncSession::Question NetSnmpAsyncSession::newQuestion(uint32_t host, uint16_t port, Kind kind,
                                                               NetSnmpPdu pdu, ExchangeHandler done) const {
    Question question;
    question.host = host;
    question.port = port;
    question.kind = kind;
    question.requestId = NetSnmpLibrary::unpredictableId();
    question.retriesLeft = retries_;
    question.asked = std::move(pdu);
    question.done = std::move(done);
    return question;
}

void NetSnmpAsyncSession::ask(Question question) {
    if (userBased_ && question.kind != Kind::probe) {
        bool known = false;
        {
            LibraryLock guard = lockLibrary();
            known = knownEngines().count(hostKey(question.host, question.port)) > 0;
        }
        if (!known) {
            std::vector<Question>& queue = waiting_[hostKey(question.host, question.port)];
            const bool probeRunning = !queue.empty();
            const uint32_t host = question.host;
            const uint16_t port = question.port;
            queue.push_back(std::move(question));
            if (!probeRunning) sendProbe(host, port);
            return;
        }
    }
    send(std::move(question));
}

bool NetSnmpAsyncSession::stampEngine(uint32_t host, uint16_t port, snmp_pdu* raw) {
    std::vector<unsigned char> engine;
    {
        LibraryLock guard = lockLibrary();
        const auto known = knownEngines().find(hostKey(host, port));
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
    raw->version = SNMP_VERSION_3;
    SNMP_FREE(raw->securityEngineID);
    SNMP_FREE(raw->contextEngineID);
    raw->securityEngineID = static_cast<u_char*>(netsnmp_memdup(engine.data(), engine.size()));
    raw->securityEngineIDLen = engine.size();
    raw->contextEngineID = static_cast<u_char*>(netsnmp_memdup(engine.data(), engine.size()));
    raw->contextEngineIDLen = engine.size();
    if (raw->securityEngineID == nullptr || raw->contextEngineID == nullptr) throw std::bad_alloc();
    return true;
}

void NetSnmpAsyncSession::sendProbe(uint32_t host, uint16_t port) {
    snmp_pdu* probe = nullptr;
    {
        LibraryLock guard = lockLibrary();
        probe = snmp_pdu_create(SNMP_MSG_GET);
    }
    if (probe == nullptr) throw std::bad_alloc();
    NetSnmpPdu owned(probe);
    probe->version = SNMP_VERSION_3;
    probe->securityModel = SNMP_SEC_MODEL_USM;
    probe->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    probe->securityName = strdup("");
    probe->securityNameLen = 0;
    if (probe->securityName == nullptr) throw std::bad_alloc();
    send(newQuestion(host, port, Kind::probe, std::move(owned), nullptr));
}

void NetSnmpAsyncSession::send(Question question) {
    snmp_pdu* copy = nullptr;
    {
        LibraryLock guard = lockLibrary();
        copy = snmp_clone_pdu(question.asked.get());
    }
    if (copy == nullptr) throw std::bad_alloc();
    NetSnmpPdu request(copy);
    copy->reqid = question.requestId;
    copy->msgid = NetSnmpLibrary::unpredictableId();
    if (userBased_ && question.kind != Kind::probe && !stampEngine(question.host, question.port, copy)) {
        // The engine was forgotten meanwhile: learned anew first.
        ask(std::move(question));
        return;
    }
    // The destination travels with the request, so one socket serves every
    // host; the library frees it with the request.
    SNMP_FREE(copy->transport_data);
    auto* to = static_cast<netsnmp_indexed_addr_pair*>(std::calloc(1, sizeof(netsnmp_indexed_addr_pair)));
    if (to == nullptr) throw std::bad_alloc();
    to->remote_addr.sin.sin_family = AF_INET;
    to->remote_addr.sin.sin_addr.s_addr = question.host;
    to->remote_addr.sin.sin_port = htons(question.port);
    copy->transport_data = to;
    copy->transport_data_length = sizeof(netsnmp_indexed_addr_pair);

    const long token = nextToken_++;
    int sent = 0;
    {
        LibraryLock guard = lockLibrary();
        sent = snmp_sess_async_send(handle_, copy, libraryCallback,
                                    reinterpret_cast<void*>(static_cast<intptr_t>(token)));
    }
    if (sent == 0) {
        // Not sent: the request is still ours and goes with `request`.
        int libraryError = SNMPERR_GENERR;
        int systemError = 0;
        char* detail = nullptr;
        {
            LibraryLock guard = lockLibrary();
            snmp_sess_error(handle_, &libraryError, &systemError, &detail);
        }
        std::free(detail);
        if (question.kind == Kind::probe) {
            probed_.push_back(hostKey(question.host, question.port));
            return;
        }
        fail(std::move(question.done), NetSnmpLibrary::apiErrorText(libraryError));
        return;
    }
    request.release();
    questions_.emplace(token, std::move(question));
}

int NetSnmpAsyncSession::onEvent(int operation, long token, const void* data) {
    const auto it = questions_.find(token);
    // A question forgotten by cancelAll: its end interests nobody.
    if (it == questions_.end()) return 1;
    const auto* pdu = static_cast<const netsnmp_pdu*>(data);
    const bool received = operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || operation == NETSNMP_CALLBACK_OP_SEC_ERROR;
    // Someone else answering with the right message id is not the host.
    if (received && (pdu == nullptr || !cameFrom(pdu, it->second.host, it->second.port))) return 0;
    const Kind kind = it->second.kind;
    if (received && kind == Kind::probe) {
        const uint32_t host = it->second.host;
        const uint16_t port = it->second.port;
        // The report of an unknown engine names the agent's engine.
        if (pdu->command == SNMP_MSG_REPORT && pdu->securityEngineIDLen > 0 &&
            pdu->securityEngineIDLen <= SNMP_MAX_ENG_SIZE) {
            std::vector<unsigned char> engine(pdu->securityEngineID,
                                              pdu->securityEngineID + pdu->securityEngineIDLen);
            // Called inside runOnce's read, with the library's lock held.
            if (NetSnmpLibrary::addUserForEngine(security_, engine)) {
                knownEngines()[hostKey(host, port)] = std::move(engine);
            } else {
                knownEngines().erase(hostKey(host, port));
            }
        }
        probed_.push_back(hostKey(host, port));
        questions_.erase(it);
        return 1;
    }
    if (received && pdu->command == SNMP_MSG_REPORT) {
        const int report = snmpv3_get_report_type(const_cast<netsnmp_pdu*>(pdu));
        Question question = std::move(it->second);
        questions_.erase(it);
        onReport(std::move(question), report);
        return 1;
    }
    if (received && kind == Kind::diagnosis) {
        // Authenticated, so the agent and the authentication key are right.
        finish(it->second, Exchange{}, 0, SNMPERR_DECRYPTION_ERR);
        questions_.erase(it);
        return 1;
    }
    if (received) {
        Exchange exchange;
        if (pdu->errstat != SNMP_ERR_NOERROR) {
            finish(it->second, std::move(exchange), pdu->errstat);
            questions_.erase(it);
            return 1;
        }
        exchange.answer.answered = true;
        exchange.variables = NetSnmpPdu::variablesOf(pdu);
        for (const SnmpVariable& v : exchange.variables) exchange.answer.values.push_back({v.value, v.octetString});
        finish(it->second, std::move(exchange));
        questions_.erase(it);
        return 1;
    }
    if (operation == NETSNMP_CALLBACK_OP_TIMED_OUT) {
        Question question = std::move(it->second);
        questions_.erase(it);
        onTimeout(std::move(question));
        return 1;
    }
    if (operation == NETSNMP_CALLBACK_OP_SEND_FAILED || operation == NETSNMP_CALLBACK_OP_DISCONNECT) {
        if (kind == Kind::probe) {
            probed_.push_back(hostKey(it->second.host, it->second.port));
        } else {
            Exchange exchange;
            exchange.answer.error = "Failure in sendto";
            finish(it->second, std::move(exchange));
        }
        questions_.erase(it);
        return 1;
    }
    return 1;
}

void NetSnmpAsyncSession::onTimeout(Question question) {
    if (question.retriesLeft > 0) {
        --question.retriesLeft;
        again_.push_back(std::move(question));
        return;
    }
    if (question.kind == Kind::probe) {
        probed_.push_back(hostKey(question.host, question.port));
        return;
    }
    if (userBased_ && question.kind == Kind::question && security_.priv != SnmpPrivProtocol::none) {
        // Asked again without privacy from runOnce, outside the library's callback.
        silent_.push_back(std::move(question));
        return;
    }
    endSilent(question);
}

void NetSnmpAsyncSession::onReport(Question question, int report) {
    // Called inside runOnce's read, with the library's lock held.
    const uint64_t key = hostKey(question.host, question.port);
    if (report == SNMPERR_UNKNOWN_ENG_ID || report == SNMPERR_USM_UNKNOWNENGINEID) {
        // The engine ID learned for the host is not the host's: learned again.
        knownEngines().erase(key);
        if (!question.engineRelearned) {
            question.engineRelearned = true;
            again_.push_back(std::move(question));
            return;
        }
        finish(question, Exchange{}, 0, report);
        return;
    }
    if (report == SNMPERR_NOT_IN_TIME_WINDOW && !question.timeLearned) {
        // The library has taken the agent's time from the report (an
        // authenticated one): asked again at once.
        question.timeLearned = true;
        again_.push_back(std::move(question));
        return;
    }
    if (!NetSnmpLibrary::isCredentialsRefusal(report)) {
        finish(question, Exchange{}, 0, report);
        return;
    }
    if (question.heardRefusal == 0) {
        // Said once, by anyone who saw the message ID: asked again, later,
        // through an engine ID learned anew and a new message ID.
        knownEngines().erase(key);
        question.heardRefusal = report;
        question.retriesLeft = retries_;
        question.engineRelearned = false;
        question.timeLearned = false;
        confirming_.push_back(Confirmation{Clock::now() + kRefusalConfirmationDelay, std::move(question)});
        return;
    }
    if (question.heardRefusal == report) {
        finish(question, Exchange{}, 0, report);
        return;
    }
    // Two different refusals: neither is the host's word.
    endSilent(question);
}

void NetSnmpAsyncSession::endSilent(Question& question) {
    // Called inside the library's callback, with its lock held. An engine ID
    // that draws only silence may be a forged one: learned anew by the host's
    // next question.
    if (userBased_) knownEngines().erase(hostKey(question.host, question.port));
    Exchange exchange;
    exchange.answer.timedOut = true;
    finish(question, std::move(exchange));
}

void NetSnmpAsyncSession::finish(Question& question, Exchange exchange, long errorStatus, int refusal) {
    finished_.push_back(Ended{std::move(question.done), std::move(exchange), errorStatus, refusal});
}

void NetSnmpAsyncSession::fail(ExchangeHandler done, std::string text) {
    Exchange exchange;
    exchange.answer.error = std::move(text);
    finished_.push_back(Ended{std::move(done), std::move(exchange), 0, 0});
}

std::size_t NetSnmpAsyncSession::waitingCount() const {
    std::size_t count = 0;
    for (const auto& entry : waiting_) count += entry.second.size();
    return count;
}

void NetSnmpAsyncSession::releaseWaiting() {
    std::vector<uint64_t> ended;
    ended.swap(probed_);
    for (uint64_t key : ended) {
        const auto it = waiting_.find(key);
        if (it == waiting_.end()) continue;
        std::vector<Question> held = std::move(it->second);
        waiting_.erase(it);
        bool known = false;
        {
            LibraryLock guard = lockLibrary();
            known = knownEngines().count(key) > 0;
        }
        for (Question& question : held) {
            if (known) {
                send(std::move(question));
            } else {
                // No engine answered: the host is as silent as a v1 agent that does not answer.
                Exchange exchange;
                exchange.answer.timedOut = true;
                finish(question, std::move(exchange));
            }
        }
    }
}

void NetSnmpAsyncSession::releaseConfirmations() {
    const Clock::time_point now = Clock::now();
    while (!confirming_.empty() && confirming_.front().due <= now) {
        again_.push_back(std::move(confirming_.front().question));
        confirming_.pop_front();
    }
}

void NetSnmpAsyncSession::diagnoseSilence() {
    std::vector<Question> silent;
    silent.swap(silent_);
    for (Question& question : silent) {
        // sysName, which every agent serves.
        NumericOid sysName;
        NumericOid::parse(kDiagnosisOid, sysName);
        NetSnmpPdu pdu = NetSnmpPdu::getRequest(sysName);
        pdu.get()->securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
        Question diagnosis = newQuestion(question.host, question.port, Kind::diagnosis, std::move(pdu),
                                         std::move(question.done));
        diagnosis.heardRefusal = question.heardRefusal;
        ask(std::move(diagnosis));
    }
}

void NetSnmpAsyncSession::askAgain() {
    std::vector<Question> questions;
    questions.swap(again_);
    for (Question& question : questions) ask(std::move(question));
}

void NetSnmpAsyncSession::runOnce(std::chrono::milliseconds limit) {
    if (!finished_.empty() || !probed_.empty() || !again_.empty() || !silent_.empty()) limit = std::chrono::milliseconds(0);
    if (!confirming_.empty()) {
        const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(confirming_.front().due - Clock::now());
        limit = std::max(std::chrono::milliseconds(0), std::min(limit, untilDue));
    }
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
        if (userBased_) forgetSessionEngine(snmp_sess_session(handle_));
    }
    {
        LibraryLock guard = lockLibrary();
        snmp_sess_timeout(handle_);
    }
    releaseConfirmations();
    releaseWaiting();
    diagnoseSilence();
    askAgain();
    runFinished();
}

void NetSnmpAsyncSession::runFinished() {
    // Handlers may ask again, which only appends: take the ones there are now.
    std::deque<Ended> ready;
    ready.swap(finished_);
    for (Ended& ended : ready) {
        SnmpAnswer& answer = ended.exchange.answer;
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

void NetSnmpAsyncSession::cancelAll() {
    // The library's timers of these requests run on, answered by nobody.
    questions_.clear();
    finished_.clear();
    waiting_.clear();
    probed_.clear();
    again_.clear();
    silent_.clear();
    confirming_.clear();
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
