#ifndef VQIP_BASIC_CREDENTIALS_H
#define VQIP_BASIC_CREDENTIALS_H

#include <string>

// The user name and password of an HTTP "Authorization: Basic ..." header.
// The header comes from any client: it is bounded before it is decoded, and
// the decoded text is wiped when the credentials go.
//     BasicCredentials credentials(httpGetField(http, HTTP_FIELD_AUTHORIZATION));
//     if (credentials.valid()) check(credentials.user(), credentials.password());
class BasicCredentials {
public:
    // Longest header value read; a longer one is refused unread.
    static constexpr std::size_t kMaxHeader = 1024;

    explicit BasicCredentials(const char* header);
    ~BasicCredentials();
    BasicCredentials(const BasicCredentials&) = delete;
    BasicCredentials& operator=(const BasicCredentials&) = delete;

    // A header that was given at all (valid or not).
    bool given() const { return given_; }
    // "Basic", base64 that decodes, "user:password" with a user.
    bool valid() const { return valid_; }
    const char* user() const { return decoded_; }
    const char* password() const { return password_; }

private:
    bool given_ = false;
    bool valid_ = false;
    char decoded_[kMaxHeader] = {};
    const char* password_ = "";
};

#endif
