#ifndef VQIP_ADMIN_GUARD_H
#define VQIP_ADMIN_GUARD_H

#include <pappl/pappl.h>

#include <string>

// Who may administer the server: the members of its admin group who sign in
// with HTTP Basic and pass the PAM service (`auth-service`). Printing needs no
// sign-in: PAPPL asks the guard for each printing request with the printer's
// print group, none by default, and such a request goes through, its client
// told apart by its requesting-user-name (as CUPS does for anonymous
// clients) so that it may follow and cancel its own jobs. A printer with a
// print group asks its members to sign in just as the admin group does.
// PAPPL itself turns a remote client away without TLS before it asks.
//     AdminGuard guard("vqip-printer-app");
//     guard.install(system);    // the guard outlives the system
class AdminGuard {
public:
    explicit AdminGuard(std::string service);

    void install(pappl_system_t* system);

    // Whether `name` can stand for the admin group: without one, PAPPL would
    // ask the guard with no group for administration and printing alike. A
    // group the machine does not know has no members: administration over
    // the network is then refused to everyone (PAPPL logs the group).
    static bool usableGroup(const std::string& name) { return !name.empty() && name != "none"; }

    // The answer for a client with `header` (its Authorization field) who
    // asks for what `group` (NULL or empty: printing) may do; PAPPL's words:
    // HTTP_STATUS_CONTINUE to go on, HTTP_STATUS_UNAUTHORIZED (PAPPL adds
    // the Basic realm), HTTP_STATUS_FORBIDDEN. `user` gets the signed-in name.
    http_status_t decide(const char* header, const char* group, gid_t groupId, const char* host,
                         std::string& user) const;

private:
    static http_status_t callback(pappl_client_t* client, const char* group, gid_t groupId, void* data);
    bool authenticate(const char* user, const char* password, const char* host) const;

    std::string service_;
};

// Whether `user` belongs to group `groupId` (its own group or a further one).
bool userInGroup(const char* user, gid_t groupId);

#endif
