#ifndef VQ_UTF8_TEXT_H
#define VQ_UTF8_TEXT_H

#include <cstddef>
#include <string>

// Whether the bytes are well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing past U+10FFFF. Texts that go into a
// device URI, the cache file's XML or the model set are checked with it.
bool isValidUTF8(const std::string& text);

// The length of the well-formed UTF-8 character that starts at `at`, or 0
// when the bytes there are not one (or `at` is past the end).
std::size_t utf8CharacterLength(const std::string& text, std::size_t at);

// The text with every byte that starts no well-formed character replaced by
// U+FFFD, so a printer's stray bytes still reach the scheduler as UTF-8.
std::string withInvalidUTF8Replaced(const std::string& text);

#endif
