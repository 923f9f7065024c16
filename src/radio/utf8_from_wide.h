// Wide text (UTF-32 on this system) as UTF-8 for host names handed to the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// nullopt when the text holds a NUL or a value that is no Unicode scalar value.
std::optional<std::string> utf8FromWide(std::wstring_view text);
