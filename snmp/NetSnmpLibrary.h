#ifndef VQ_NET_SNMP_LIBRARY_H
#define VQ_NET_SNMP_LIBRARY_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Mutex.h"
#include "snmp/SnmpSecurity.h"

struct snmp_session;

namespace VQ {
namespace SNMP_Printing {

// The process-wide side of Net-SNMP. The library keeps global state and is
// built without its own locking, so it is set up once, quietly (no
// configuration files, no MIBs, no logging, no state on disk), and the calls
// that touch shared state go through the one mutex here. Every user calls
// initialise() first; it is cheap after the first time.
//     NetSnmpLibrary::initialise();
//     ScopedLock guard(&NetSnmpLibrary::mutex(), &Mutex::lock, &Mutex::unlock);
class NetSnmpLibrary {
public:
    NetSnmpLibrary() = delete;

    // Runs the one-time setup; safe to call from any thread, any number of times.
    static void initialise();

    // Serialises session creation and closing and the library's error texts.
    static Mutex& mutex();

    // The library's text for one of its own error codes (session errors,
    // timeouts), or "<unknown error>" when it has none.
    static std::string apiErrorText(int code);

    // The library's text for an error status in an agent's response, or
    // "<unknown error>" when it has none.
    static std::string protocolErrorText(long errorStatus);

    // The shortest passphrase the library turns into a key.
    static constexpr std::size_t kMinimumPassphraseLength = 8;

    // Whether this build of the library speaks the protocol.
    static bool offers(SnmpAuthProtocol protocol);
    static bool offers(SnmpPrivProtocol protocol);

    // The user's key (Ku) for a passphrase, hashed with the protocol's hash;
    // false when the library refuses (a passphrase too short).
    static bool userKey(SnmpAuthProtocol protocol, const char* passphrase, std::vector<unsigned char>& key);

    // Fills a session being set up with the security of SNMPv3 user-based
    // requests (name, level, protocols, user keys). The session points into
    // `security`, which must outlive the session's opening.
    static void describeUser(snmp_session& session, const SnmpSecurity& security);

    // How a single session opens: its transport "udp:<peer>", bound to the
    // local address, with the version and, unless it speaks for an SNMPv3
    // user, the community; retries and timeout per request.
    struct SessionOpening {
        std::string peer;
        std::string localAddress;
        long version = 0;
        std::string community;
        bool userBased = false;
        int retries = 4;
        long timeoutMicroseconds = 1000000;
    };
    // Opens one, the one way both session kinds do: `prepare` may add to the
    // setup first; the session opens with mutex() held (opening applies the
    // local address through a process-wide setting for a moment, and a
    // user-based one lets SNMPv3 messages in first), and `opened` runs on the
    // new session's handle under the same lock. Raises "Can't create SNMP
    // session" when the library cannot open it.
    static void* openSession(const SessionOpening& opening,
                             const std::function<void(snmp_session&)>& prepare = nullptr,
                             const std::function<void(void* handle)>& opened = nullptr);

    // Lets SNMPv3 messages be built and parsed from now on (a process that
    // never opens a session with an SNMPv3 user keeps them out). Call with
    // mutex() held.
    static void enableUserBasedSecurity();

    // Makes sure the library's user table holds `security`'s user with its
    // keys localised to an agent's engine ID (replacing one made from other
    // keys). Call with mutex() held.
    static bool addUserForEngine(const SnmpSecurity& security, const std::vector<unsigned char>& engineId);

    // Whether a library error code is an agent refusing SNMPv3 credentials,
    // and the sentence that names the refusal.
    static bool isCredentialsRefusal(int code);
    static std::string refusalSentence(int code);

    // A message or request id no other exchange gives away: 31 random bits,
    // never 0. The library's own ids count up by one from a start seeded by
    // the clock, so any host it asked could predict the ids of the next
    // questions to its neighbours and answer them first.
    static long unpredictableId();
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
