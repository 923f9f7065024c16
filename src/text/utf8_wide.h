// UTF-8 bytes and wide text (UTF-32 wchar_t on this system), with one policy a direction:
// decoding keeps every byte's worth of text, encoding refuses what UTF-8 cannot hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Decodes UTF-8 and never fails: each byte that does not belong to a well-formed sequence
// (overlong forms, encoded surrogates and values above U+10FFFF included) becomes U+FFFD, so the
// same bytes always give the same text.
std::wstring wideFromUtf8(std::string_view bytes);

// Decodes UTF-8 that must come back exactly (a file path handed on): nullopt when any byte is
// not part of a well-formed sequence.
std::optional<std::wstring> exactWideFromUtf8(std::string_view bytes);

// The UTF-8 form of `text`; nullopt when it holds something that is no Unicode scalar value (a
// surrogate, a value above U+10FFFF). A NUL is encoded like any character.
std::optional<std::string> utf8FromWide(std::wstring_view text);

// As utf8FromWide, and nullopt for a NUL too: for names handed on as C strings (host names, file
// paths, device names), where a NUL would cut the name short and name something else.
std::optional<std::string> cStringUtf8FromWide(std::wstring_view text);

}  // namespace kestrune
