/*
 * Answers PAPPL's question whether a client may go on, using HTTP Basic credentials, PAM and the
 * system's group database. PAPPL calls the installed callback, which lets a request without a
 * group through under the name it gives itself and passes the rest to decide. There the header is
 * decoded, PAM checks the password and the account, and only then is group membership looked up.
 * The user string decide fills in tells the callback whether the sign-in itself worked, apart from
 * the status returned.
 */
#include "app/AdminGuard.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "app/BasicCredentials.h"

namespace {

// Borrowed pointers handed to PAM as the conversation's data. What they point to must stay alive
// until the PamSession that uses them is gone.
struct Conversation {
    const char* user;
    const char* password;
};

// PAM asks for the user name and the password; anything else is answered
// with nothing. The answers are PAM's to free (and to wipe).
int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
    // The upper bound also keeps the allocation below small, since count comes from the PAM
    // module.
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    const auto* conversation = static_cast<const Conversation*>(data);
    // Zeroed memory matters: a message left without an answer keeps a null resp, which the cleanup
    // below tests for.
    auto* replies = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const char* answer = nullptr;
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) answer = conversation->password;
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON) answer = conversation->user;
        if (!answer) continue;
        replies[i].resp = strdup(answer);
        if (!replies[i].resp) {
            // Entry i is the one that failed, so only the earlier ones can hold copies. Each is
            // wiped before it is freed because it may be the password.
            for (int j = 0; j < i; ++j) {
                if (replies[j].resp) explicit_bzero(replies[j].resp, std::strlen(replies[j].resp));
                std::free(replies[j].resp);
            }
            std::free(replies);
            return PAM_BUF_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

// Owns one PAM transaction from pam_start to pam_end. Copying is deleted because two owners would
// end the same handle twice.
class PamSession {
public:
    // PAM keeps its own copy of the pam_conv struct, so a local one is enough, but the
    // Conversation it points to is not copied and must outlive the session.
    PamSession(const std::string& service, const char* user, Conversation* conversation) {
        const pam_conv conv{&converse, conversation};
        status_ = pam_start(service.c_str(), user, &conv, &handle_);
    }
    ~PamSession() {
        if (handle_) pam_end(handle_, status_);
    }
    PamSession(const PamSession&) = delete;
    PamSession& operator=(const PamSession&) = delete;

    bool run(const char* host) {
        if (status_ != PAM_SUCCESS) return false;
        // The host has to be set before pam_authenticate, as modules may read it while they
        // decide.
        if (host && *host) pam_set_item(handle_, PAM_RHOST, host);
        status_ = pam_authenticate(handle_, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        // A right password is not enough: the account step can still refuse an expired or locked
        // account. Both calls store into status_, which pam_end later receives as the last result.
        if (status_ == PAM_SUCCESS) status_ = pam_acct_mgmt(handle_, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        return status_ == PAM_SUCCESS;
    }

private:
    pam_handle_t* handle_ = nullptr;
    int status_ = PAM_SYSTEM_ERR;
};

// The longest user name signed in with, and the one printing clients go by.
constexpr std::size_t kMaxUser = 255;

}  // namespace

// Looks in the primary group first, then in the full group list. An unknown user, or an entry that
// cannot be read into the buffer, counts as not a member.
bool userInGroup(const char* user, gid_t groupId) {
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    if (found->pw_gid == groupId) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the list is too small, getgrouplist returns -1 and puts the needed number in count. For
    // a user in 100 groups the first call fails with count at 100, the vector grows to 100 and the
    // second call fills it.
    if (getgrouplist(user, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(user, found->pw_gid, groups.data(), &count) < 0) return false;
    }
    // The bound is count and not the vector's size: with 3 groups found, the other 61 entries are
    // still zero and would match group 0.
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == groupId) return true;
    return false;
}

AdminGuard::AdminGuard(std::string service) : service_(std::move(service)) {}

void AdminGuard::install(pappl_system_t* system) { papplSystemSetAuthCallback(system, "Basic", &AdminGuard::callback, this); }

bool AdminGuard::authenticate(const char* user, const char* password, const char* host) const {
    // Declared before the session, so it is destroyed after it.
    Conversation conversation{user, password};
    PamSession session(service_, user, &conversation);
    return session.run(host);
}

http_status_t AdminGuard::decide(const char* header, const char* group, gid_t groupId, const char* host,
                                 std::string& user) const {
    if (!group || !*group) return HTTP_STATUS_CONTINUE;
    const BasicCredentials credentials(header);
    // Validity comes first because user() holds a usable name only then. A missing header also
    // ends here, and the 401 is what makes a browser ask for a password.
    if (!credentials.valid() || std::strlen(credentials.user()) > kMaxUser) return HTTP_STATUS_UNAUTHORIZED;
    if (!authenticate(credentials.user(), credentials.password(), host)) return HTTP_STATUS_UNAUTHORIZED;
    // Set once PAM has accepted the user and before the group check, so a FORBIDDEN answer still
    // carries the name for the log.
    user = credentials.user();
    // A group PAPPL could not find has no id, and so no members.
    if (groupId == static_cast<gid_t>(-1) || !userInGroup(credentials.user(), groupId)) return HTTP_STATUS_FORBIDDEN;
    return HTTP_STATUS_CONTINUE;
}

http_status_t AdminGuard::callback(pappl_client_t* client, const char* group, gid_t groupId, void* data) {
    const auto* guard = static_cast<const AdminGuard*>(data);
    if (!group || !*group) {
        // PAPPL lets a job's owner follow it by the name it printed under.
        const char* name = nullptr;
        if (ipp_t* request = papplClientGetRequest(client))
            if (ipp_attribute_t* attr = ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME))
                name = ippGetString(attr, 0, nullptr);
        // A missing, empty or overlong name becomes "guest": 255 characters are kept, 256 are not.
        // The name is only claimed by the client and proves nothing.
        papplClientSetUsername(client, name && *name && std::strlen(name) <= kMaxUser ? name : "guest");
        return HTTP_STATUS_CONTINUE;
    }
    std::string user;
    const http_status_t status = guard->decide(httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION),
                                               group, groupId, papplClientGetHostName(client), user);
    // A name here means PAM accepted the sign-in, so a status other than CONTINUE can only be the
    // failed group check.
    if (!user.empty()) {
        papplClientSetUsername(client, user.c_str());
        if (status == HTTP_STATUS_CONTINUE)
            papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Signed in as \"%s\" for group %s.", user.c_str(), group);
        else
            papplLogClient(client, PAPPL_LOGLEVEL_INFO, "\"%s\" is not a member of group %s.", user.c_str(), group);
    } else {
        // Without a sign-in the client must not keep a name set by an earlier request.
        papplClientSetUsername(client, nullptr);
        papplLogClient(client, PAPPL_LOGLEVEL_INFO, "No valid sign-in for group %s.", group);
    }
    return status;
}
