// PulseAudio's names and descriptions and the kernel's paths are UTF-8 bytes; the program's
// lists hold wide text.
#pragma once

#include <string>
#include <string_view>

// Decodes UTF-8; each byte that does not belong to a well-formed sequence (overlong forms and
// encoded surrogates included) becomes U+FFFD, so the result is the same for the same bytes.
std::wstring wideFromUtf8(std::string_view bytes);
