#include "uri/DeviceURI.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/Utf8Text.h"

namespace {

const char kScheme[] = "vqip://";
const std::size_t kSchemeLength = sizeof(kScheme) - 1;
// What fits a 1024-byte buffer with its terminating zero.
const std::size_t kMaxComponentBytes = 1023;

const char kAddressKey[] = "Address";
const char kModelKey[] = "Model";
const char kParamsKey[] = "Params";

bool isAlphaNumeric(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Characters that may stand in a URL as they are.
bool isURLCharacter(unsigned char c) {
    // strchr also finds the terminating zero, so a NUL byte is ruled out first.
    return isAlphaNumeric(c) || (c != '\0' && std::strchr("-_.~!*'();/?:@&=+$,#%[]", c) != nullptr);
}

// Characters a component keeps unencoded. "/", "%", "#", "?", "[" and "]" are
// encoded so that a component never splits the URI or gains an escape, and the
// address also encodes ":" because a ":" in the host marks the older form.
bool keptInComponent(unsigned char c, bool isAddress) {
    if (isAlphaNumeric(c)) return true;
    if (c == ':') return !isAddress;
    return c != '\0' && std::strchr("-_.!~*'();@&=+$,", c) != nullptr;
}

std::optional<std::string> percentEncode(const std::string& text, bool isAddress) {
    if (!isValidUTF8(text)) return std::nullopt;
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptInComponent(c, isAddress)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// None when a "%" lacks two hexadecimal digits or the bytes are not UTF-8.
std::optional<std::string> percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (text.size() - i < 3) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>((high << 4) | low);
        i += 2;
    }
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

// The older form's parameters: the path's last segment, one trailing "/"
// ignored; a path of only "/" gives an empty segment. None without a path.
std::optional<std::string> lastPathSegment(std::string path) {
    if (path.empty()) return std::nullopt;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path.substr(path.rfind('/') + 1);
}

std::vector<std::string> splitSegments(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        segments.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) return segments;
        start = slash + 1;
    }
}

}  // namespace

std::optional<std::string> buildDeviceURI(const std::string& address, const std::string& model,
                                          const std::string& params) {
    std::string uri = kScheme;
    const auto encodedAddress = percentEncode(address, true);
    const auto encodedModel = percentEncode(model, false);
    const auto encodedParams = percentEncode(params, false);
    if (encodedAddress && encodedModel && encodedParams) {
        uri += *encodedAddress;
        uri += '/';
        uri += *encodedModel;
        uri += '/';
        uri += *encodedParams;
    }
    return uri;
}

std::optional<DeviceURIDict> parseDeviceURI(const std::string& uri) {
    const std::optional<DeviceURIDict> encoded = splitDeviceURI(uri);
    if (!encoded) return std::nullopt;
    DeviceURIDict dict;
    for (const auto& [key, value] : *encoded) {
        if (auto decoded = percentDecode(value)) dict[key] = std::move(*decoded);
    }
    return dict;
}

std::optional<DeviceURIDict> splitDeviceURI(const std::string& uri) {
    if (uri.compare(0, kSchemeLength, kScheme) != 0) return std::nullopt;
    for (const char c : uri) {
        if (!isURLCharacter(static_cast<unsigned char>(c))) return std::nullopt;
    }

    DeviceURIDict dict;
    // A query or a fragment ends both the network location and the path.
    const std::string rest = uri.substr(kSchemeLength, uri.find_first_of("?#", kSchemeLength) - kSchemeLength);
    const std::size_t pathStart = rest.find('/');
    const std::string location = rest.substr(0, pathStart);
    const std::string path = pathStart == std::string::npos ? std::string() : rest.substr(pathStart);
    if (location.empty()) return dict;

    const std::size_t colon = location.find(':');
    if (colon != std::string::npos) {
        // Older form: the model stands where a port would.
        dict[kAddressKey] = location.substr(0, colon);
        dict[kModelKey] = location.substr(colon + 1);
        if (auto params = lastPathSegment(path)) dict[kParamsKey] = *params;
        return dict;
    }

    dict[kAddressKey] = location;
    if (path.empty()) return dict;
    const std::vector<std::string> segments = splitSegments(path.substr(1));
    if (segments.size() > 1) dict[kModelKey] = segments.front();
    dict[kParamsKey] = segments.back();
    return dict;
}

bool getDictString(const DeviceURIDict& dict, const std::string& key, std::string& out) {
    const auto found = dict.find(key);
    if (found == dict.end() || found->second.size() > kMaxComponentBytes) return false;
    out = found->second;
    return true;
}
