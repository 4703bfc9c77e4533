#ifndef VQ_UTF8_TEXT_H
#define VQ_UTF8_TEXT_H

#include <string>

// Whether the bytes are well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing past U+10FFFF. Texts that go into a
// device URI, the cache file's XML or the model set are checked with it.
bool isValidUTF8(const std::string& text);

#endif
