/*
 * Checks how an HTTP Basic authorization header is split into user and password, and what
 * AdminGuard decides from such a header and the group an operation asks for. The guard's cases all
 * end before a real sign-in: either no group is asked for or the header yields no usable
 * credentials. The group helpers are checked against root, which the system running the tests has
 * to know.
 */
#include "app/BasicCredentials.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/AdminGuard.h"

namespace {

// One header and what must come of it; user and password are compared only when `valid` is true.
struct Case {
    const char* header;
    bool valid;
    const char* user;
    const char* password;
};

TEST(BasicCredentials, ReadsOnlyAWellFormedBoundedHeader) {
    // The table below keeps only a pointer into this string, so it has to live as long as the
    // cases.
    const std::string tooLong = "Basic " + std::string(BasicCredentials::kMaxHeader, 'Q');
    const Case cases[] = {
        {"Basic YWRtaW46czNjcmV0", true, "admin", "s3cret"},          // admin:s3cret
        {"basic   YWRtaW46czNjcmV0", true, "admin", "s3cret"},        // the scheme's case and spaces
        {"Basic YWRtaW46YTpi", true, "admin", "a:b"},                 // admin:a:b, colon in the password
        {"Basic YWRtaW46", true, "admin", ""},                        // admin:, empty password
        {"Basic OnNlY3JldA==", false, "", ""},                        // :secret, no user
        {"Basic YWRtaW4=", false, "", ""},                            // admin, no colon
        {"Basic YWQAbWluOng=", false, "", ""},                        // a NUL inside
        {"Basic YWRt*W46eA==", false, "", ""},                        // not base64
        {"Bearer YWRtaW46czNjcmV0", false, "", ""},
        {"Basic ", false, "", ""},
        {tooLong.c_str(), false, "", ""},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters so that the overlong header does not flood a failure's output.
        SCOPED_TRACE(std::string(c.header).substr(0, 40));
        const BasicCredentials credentials(c.header);
        // True even for a header that cannot be read: given() tells only that one came, and a null
        // or empty header counts as none.
        EXPECT_TRUE(credentials.given());
        ASSERT_EQ(credentials.valid(), c.valid);
        if (!c.valid) continue;
        EXPECT_STREQ(credentials.user(), c.user);
        EXPECT_STREQ(credentials.password(), c.password);
    }
    EXPECT_FALSE(BasicCredentials(nullptr).given());
    EXPECT_FALSE(BasicCredentials("").given());
}

TEST(AdminGuard, LetsPrintingThroughAndAsksTheRestToSignIn) {
    const AdminGuard guard("vqip-no-such-service");
    std::string user;
    // A null or empty group means that nothing is asked of the caller, so the request goes on
    // without credentials.
    EXPECT_EQ(guard.decide(nullptr, nullptr, static_cast<gid_t>(-1), "localhost", user), HTTP_STATUS_CONTINUE);
    EXPECT_EQ(guard.decide(nullptr, "", static_cast<gid_t>(-1), "localhost", user), HTTP_STATUS_CONTINUE);
    EXPECT_EQ(guard.decide(nullptr, "lpadmin", 0, "localhost", user), HTTP_STATUS_UNAUTHORIZED);
    // Unreadable credentials never reach PAM (the sign-in itself is tested
    // in a private namespace, tests/sim/test_app_auth.py).
    EXPECT_EQ(guard.decide("Basic !!!", "lpadmin", 0, "localhost", user), HTTP_STATUS_UNAUTHORIZED);
    // Decodes to ":secret", which has no user.
    EXPECT_EQ(guard.decide("Basic OnNlY3JldA==", "lpadmin", 0, "localhost", user), HTTP_STATUS_UNAUTHORIZED);
    // One string served all the calls above, so none of them may have left a name in it.
    EXPECT_TRUE(user.empty());
}

TEST(AdminGuard, KnowsGroupsAndMembers) {
    EXPECT_TRUE(AdminGuard::usableGroup("root"));
    EXPECT_FALSE(AdminGuard::usableGroup(""));
    EXPECT_FALSE(AdminGuard::usableGroup("none"));
    EXPECT_TRUE(userInGroup("root", 0));
    // A user the system does not know is simply no member.
    EXPECT_FALSE(userInGroup("vqip-no-such-user", 0));
}

}  // namespace
