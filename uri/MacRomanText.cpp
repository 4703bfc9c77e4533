/*
 * Converts Mac OS Roman text to UTF-8 in one pass through iconv, with a descriptor opened for each
 * call and closed on every return path.
 */
#include "uri/MacRomanText.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>

namespace {

// Owns one iconv conversion descriptor.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) iconv_close(handle_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    // iconv_open reports failure as -1 cast to iconv_t, not as a null pointer.
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

}  // namespace

std::optional<std::string> macRomanToUTF8(const std::string& bytes) {
    IconvHandle converter("UTF-8", "MACINTOSH");
    if (!converter.valid()) return std::nullopt;

    // iconv takes a pointer to non-const input, hence the copy.
    std::string in = bytes;
    // No Mac OS Roman character takes more than three bytes in UTF-8.
    std::string out(in.size() * 3, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    // iconv advances both pointers and lowers both counts; empty input skips the loop and gives an
    // empty string.
    while (inLeft > 0) {
        if (iconv(converter.get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
    }
    // Cuts the unused tail: "x\xa9y" reserves 9 bytes, leaves 5 and returns 4.
    out.resize(out.size() - outLeft);
    return out;
}
