#include "snmp/NetSnmpLibrary.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <sys/random.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <utility>
#include <mutex>

#include "foundation/ScopedLock.h"
#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

const char kUnknownError[] = "<unknown error>";

// A path below a file that is not a directory: nothing can ever be created
// there, even by root, so the library keeps no state on disk (it would
// otherwise create /var/lib/snmp/cert_indexes and MIB index files).
const char kNoPersistentDirectory[] = "/dev/null/vqip-snmp";

void setUp() {
    // Without a handler of its own the library logs to standard error.
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);

    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_NO_TOKEN_WARNINGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR,
                          kNoPersistentDirectory);
    // Timers must not use SIGALRM behind the program's back.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    // Until a session with an SNMPv3 user opens, only community-based messages
    // are spoken and SNMPv3 stays out of the parser.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_V3, 1);

    // An empty MIB directory list wins over MIBDIRS, so no module named in MIBS
    // can be found. MIBFILES names files directly and is read only from the
    // environment, so it has to go; the program sets it nowhere else.
    netsnmp_set_mib_directory("");
    unsetenv("MIBFILES");

    // init_snmp switches LC_CTYPE to the environment's locale; the backend's
    // character handling must not change under it.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string savedLocale = current ? current : "C";
    init_snmp("vqip");
    std::setlocale(LC_CTYPE, savedLocale.c_str());
}

// The setup changes the process environment and the locale, which is safe
// only while no other thread runs, so it happens before main. initialise()
// stays for callers that run before this (other static initialisers).
const bool initialisedBeforeMain = (NetSnmpLibrary::initialise(), true);

struct ProtocolOid {
    const oid* name;
    size_t length;
};

ProtocolOid authOid(SnmpAuthProtocol protocol) {
    switch (protocol) {
#ifndef NETSNMP_DISABLE_MD5
        case SnmpAuthProtocol::md5:
            return {usmHMACMD5AuthProtocol, OID_LENGTH(usmHMACMD5AuthProtocol)};
#endif
        case SnmpAuthProtocol::sha:
            return {usmHMACSHA1AuthProtocol, OID_LENGTH(usmHMACSHA1AuthProtocol)};
        case SnmpAuthProtocol::sha256:
            return {usmHMAC192SHA256AuthProtocol, OID_LENGTH(usmHMAC192SHA256AuthProtocol)};
        case SnmpAuthProtocol::sha512:
            return {usmHMAC384SHA512AuthProtocol, OID_LENGTH(usmHMAC384SHA512AuthProtocol)};
        default:
            return {usmNoAuthProtocol, OID_LENGTH(usmNoAuthProtocol)};
    }
}

ProtocolOid privOid(SnmpPrivProtocol protocol) {
    switch (protocol) {
        case SnmpPrivProtocol::aes:
            return {usmAESPrivProtocol, OID_LENGTH(usmAESPrivProtocol)};
#ifdef NETSNMP_DRAFT_BLUMENTHAL_AES_04
        case SnmpPrivProtocol::aes256:
            return {usmAES256PrivProtocol, OID_LENGTH(usmAES256PrivProtocol)};
#endif
        default:
            return {usmNoPrivProtocol, OID_LENGTH(usmNoPrivProtocol)};
    }
}

}  // namespace

bool NetSnmpLibrary::offers(SnmpAuthProtocol protocol) {
    return protocol == SnmpAuthProtocol::none || authOid(protocol).name != usmNoAuthProtocol;
}

bool NetSnmpLibrary::offers(SnmpPrivProtocol protocol) {
#ifndef HAVE_AES
    if (protocol != SnmpPrivProtocol::none) return false;
#endif
    return protocol == SnmpPrivProtocol::none || privOid(protocol).name != usmNoPrivProtocol;
}

bool NetSnmpLibrary::userKey(SnmpAuthProtocol protocol, const char* passphrase, std::vector<unsigned char>& key) {
    initialise();
    const ProtocolOid hash = authOid(protocol);
    const size_t length = passphrase ? std::strlen(passphrase) : 0;
    if (hash.name == usmNoAuthProtocol || length < kMinimumPassphraseLength) return false;
    key.assign(USM_AUTH_KU_LEN, 0);
    size_t keyLength = key.size();
    // Read where it is: no copy of the passphrase is made.
    const int status = generate_Ku(hash.name, static_cast<u_int>(hash.length),
                                   reinterpret_cast<const u_char*>(passphrase), length, key.data(), &keyLength);
    if (status != SNMPERR_SUCCESS) {
        key.clear();
        return false;
    }
    key.resize(keyLength);
    return true;
}

void* NetSnmpLibrary::openSession(const SessionOpening& opening, const std::function<void(snmp_session&)>& prepare,
                                  const std::function<void(void* handle)>& opened) {
    initialise();
    // The transport is named here from an address already resolved, so no
    // caller text can pick another transport or a file path.
    std::string peer = "udp:" + opening.peer;
    std::string local = opening.localAddress;
    std::string community = opening.community;

    netsnmp_session config;
    snmp_sess_init(&config);
    config.peername = &peer[0];
    config.localname = &local[0];
    config.version = opening.version;
    if (!opening.userBased) {
        config.community = reinterpret_cast<u_char*>(&community[0]);
        config.community_len = community.size();
    }
    config.retries = opening.retries;
    config.timeout = opening.timeoutMicroseconds;
    if (prepare) prepare(config);

    void* handle = nullptr;
    {
        ScopedLock<Mutex, void, void> guard(&mutex(), &Mutex::lock, &Mutex::unlock);
        if (opening.userBased) enableUserBasedSecurity();
        handle = snmp_sess_open(&config);
        if (handle != nullptr && opened) opened(handle);
    }
    if (handle == nullptr) throw ThreadSafeException("Can't create SNMP session");
    return handle;
}

void NetSnmpLibrary::describeUser(snmp_session& session, const SnmpSecurity& security) {
    session.version = SNMP_VERSION_3;
    session.securityModel = SNMP_SEC_MODEL_USM;
    session.securityName = const_cast<char*>(security.user.c_str());
    session.securityNameLen = security.user.size();
    session.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    // The user table wants a protocol also where there is none.
    const ProtocolOid noPriv = privOid(SnmpPrivProtocol::none);
    session.securityPrivProto = const_cast<oid*>(noPriv.name);
    session.securityPrivProtoLen = noPriv.length;
    const ProtocolOid noAuth = authOid(SnmpAuthProtocol::none);
    session.securityAuthProto = const_cast<oid*>(noAuth.name);
    session.securityAuthProtoLen = noAuth.length;
    if (security.auth == SnmpAuthProtocol::none) return;
    const ProtocolOid auth = authOid(security.auth);
    session.securityAuthProto = const_cast<oid*>(auth.name);
    session.securityAuthProtoLen = auth.length;
    session.securityAuthKeyLen = std::min(security.authKey.size(), sizeof(session.securityAuthKey));
    std::memcpy(session.securityAuthKey, security.authKey.data(), session.securityAuthKeyLen);
    session.securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
    if (security.priv == SnmpPrivProtocol::none) return;
    const ProtocolOid priv = privOid(security.priv);
    session.securityPrivProto = const_cast<oid*>(priv.name);
    session.securityPrivProtoLen = priv.length;
    session.securityPrivKeyLen = std::min(security.privKey.size(), sizeof(session.securityPrivKey));
    std::memcpy(session.securityPrivKey, security.privKey.data(), session.securityPrivKeyLen);
    session.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
}

void NetSnmpLibrary::enableUserBasedSecurity() {
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_V3, 0);
}

bool NetSnmpLibrary::addUserForEngine(const SnmpSecurity& security, const std::vector<unsigned char>& engineId) {
    if (engineId.empty()) return false;
    // What the library's entry for this engine and name was made from: an
    // entry made from other settings (another key for the same name) is
    // replaced, never used.
    static std::map<std::pair<std::vector<unsigned char>, std::string>, std::vector<unsigned char>> made;
    std::vector<unsigned char> madeFrom = {static_cast<unsigned char>(security.auth),
                                           static_cast<unsigned char>(security.priv)};
    madeFrom.insert(madeFrom.end(), security.authKey.begin(), security.authKey.end());
    madeFrom.push_back(0xFF);
    madeFrom.insert(madeFrom.end(), security.privKey.begin(), security.privKey.end());
    const auto key = std::make_pair(engineId, security.user);
    const auto known = made.find(key);
    if (known != made.end() && known->second == madeFrom) return true;

    std::vector<unsigned char> engine = engineId;
    usmUser* existing = usm_get_user(engine.data(), engine.size(), const_cast<char*>(security.user.c_str()));
    if (existing != nullptr) {
        // usm_remove_user hands back the list's head, not the user taken out.
        usm_remove_user(existing);
        existing->next = nullptr;
        existing->prev = nullptr;
        usm_free_user(existing);
    }
    made.erase(key);

    netsnmp_session described;
    snmp_sess_init(&described);
    describeUser(described, security);
    described.securityEngineID = engine.data();
    described.securityEngineIDLen = engine.size();
    // Localises the keys for this engine.
    if (usm_create_user_from_session(&described) != SNMPERR_SUCCESS) return false;
    made[key] = std::move(madeFrom);
    return true;
}

bool NetSnmpLibrary::isCredentialsRefusal(int code) {
    return code == SNMPERR_UNKNOWN_USER_NAME || code == SNMPERR_AUTHENTICATION_FAILURE ||
           code == SNMPERR_DECRYPTION_ERR || code == SNMPERR_NOT_IN_TIME_WINDOW ||
           code == SNMPERR_UNSUPPORTED_SEC_LEVEL || code == SNMPERR_USM_AUTHENTICATIONFAILURE ||
           code == SNMPERR_USM_UNKNOWNSECURITYNAME || code == SNMPERR_USM_NOTINTIMEWINDOW ||
           code == SNMPERR_USM_DECRYPTIONERROR || code == SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL;
}

std::string NetSnmpLibrary::refusalSentence(int code) {
    const std::string prefix = "The printer refused the SNMPv3 credentials: ";
    switch (code) {
        case SNMPERR_UNKNOWN_USER_NAME:
        case SNMPERR_USM_UNKNOWNSECURITYNAME:
            return prefix + "unknown user";
        case SNMPERR_AUTHENTICATION_FAILURE:
        case SNMPERR_USM_AUTHENTICATIONFAILURE:
            return prefix + "wrong authentication passphrase";
        case SNMPERR_DECRYPTION_ERR:
        case SNMPERR_USM_DECRYPTIONERROR:
            return prefix + "wrong privacy passphrase";
        case SNMPERR_NOT_IN_TIME_WINDOW:
        case SNMPERR_USM_NOTINTIMEWINDOW:
            return prefix + "its answers are outside the time window";
        case SNMPERR_UNSUPPORTED_SEC_LEVEL:
        case SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL:
            return prefix + "security level not supported for this user";
        default:
            return prefix + apiErrorText(code);
    }
}

long NetSnmpLibrary::unpredictableId() {
    for (;;) {
        uint32_t bits = 0;
        const ssize_t got = ::getrandom(&bits, sizeof(bits), 0);
        if (got != static_cast<ssize_t>(sizeof(bits))) {
            if (got < 0 && errno == EINTR) continue;
            throw ThreadSafeException("No random numbers for SNMP message ids");
        }
        // The wire takes 0 to 2^31 - 1; the library reads 0 as "none yet".
        const long id = static_cast<long>(bits & 0x7FFFFFFFu);
        if (id != 0) return id;
    }
}

void NetSnmpLibrary::initialise() {
    static std::once_flag once;
    std::call_once(once, setUp);
}

Mutex& NetSnmpLibrary::mutex() {
    static Mutex libraryMutex;
    return libraryMutex;
}

std::string NetSnmpLibrary::apiErrorText(int code) {
    if (code > SNMPERR_GENERR || code < SNMPERR_MAX) return kUnknownError;
    // The text lives in a static buffer of the library.
    ScopedLock<Mutex, void, void> guard(&mutex(), &Mutex::lock, &Mutex::unlock);
    const char* text = snmp_api_errstring(code);
    return text && *text ? std::string(text) : std::string(kUnknownError);
}

std::string NetSnmpLibrary::protocolErrorText(long errorStatus) {
    if (errorStatus <= SNMP_ERR_NOERROR || errorStatus > MAX_SNMP_ERR) return kUnknownError;
    const char* text = snmp_errstring(static_cast<int>(errorStatus));
    return text && *text ? std::string(text) : std::string(kUnknownError);
}

}  // namespace SNMP_Printing
}  // namespace VQ
