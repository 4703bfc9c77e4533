#include "app/BasicCredentials.h"

#include <cups/cups.h>

#include <cstring>
#include <strings.h>

BasicCredentials::BasicCredentials(const char* header) {
    if (!header || !*header) return;
    given_ = true;
    const std::size_t length = strnlen(header, kMaxHeader + 1);
    if (length > kMaxHeader || strncasecmp(header, "Basic ", 6) != 0) return;
    const char* encoded = header + 6;
    while (*encoded == ' ' || *encoded == '\t') ++encoded;
    if (!*encoded) return;
    for (const char* c = encoded; *c; ++c) {
        const bool base64 = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ||
                            *c == '+' || *c == '/' || *c == '=';
        if (!base64) return;
    }
    // Base64 shrinks: what the bounded header decodes to fits, with its end.
    int size = static_cast<int>(sizeof(decoded_) - 1);
    if (!httpDecode64_2(decoded_, &size, encoded) || size <= 0) return;
    decoded_[size] = '\0';
    // A NUL inside would cut the user or the password short unseen.
    if (std::strlen(decoded_) != static_cast<std::size_t>(size)) return;
    char* colon = std::strchr(decoded_, ':');
    if (!colon || colon == decoded_) return;
    *colon = '\0';
    password_ = colon + 1;
    valid_ = true;
}

BasicCredentials::~BasicCredentials() { explicit_bzero(decoded_, sizeof(decoded_)); }
