/*
 * Expands a catalogue format by scanning it byte by byte and copying each byte, a literal '%', or
 * the value a placeholder selects. Positional and in-order placeholders share one values list, and
 * a counter advances only on in-order ones. englishText first turns each argument into its text,
 * then fills the untranslated key.
 */
#include "text/catalogue_text.h"

#include <charconv>

#include "text/integer_text.h"

namespace kestrune {

namespace {

constexpr char marker = '%';
constexpr char positionEnd = '$';
constexpr char textConversion = 's';

// The value of the placeholder at the start of `rest` (just after a '%') and its length, or
// nothing when `rest` starts no placeholder with a value.
struct Placeholder {
  const std::string* value = nullptr;
  std::size_t length = 0;
};

Placeholder placeholderAt(std::string_view rest, const std::vector<std::string>& values,
                          std::size_t& nextInOrder) {
  // A plain "%s" takes the next unused value; once all are used it stays as written.
  if (!rest.empty() && rest.front() == textConversion) {
    if (nextInOrder >= values.size()) return {};
    return {&values[nextInOrder++], 1};
  }
  std::size_t position = 0;
  // from_chars reads the position in "%12$s"; a read failure, no "$s" after the digits, position 0
  // or a position beyond the values leaves the '%' in place.
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), position);
  const auto digits = static_cast<std::size_t>(end - rest.data());
  if (error != std::errc{} || digits + 2 > rest.size() || rest[digits] != positionEnd ||
      rest[digits + 1] != textConversion || position == 0 || position > values.size()) {
    return {};
  }
  return {&values[position - 1], digits + 2};
}

}  // namespace

std::string fillPlaceholders(std::string_view format, const std::vector<std::string>& values) {
  std::string filled;
  filled.reserve(format.size());
  std::size_t nextInOrder = 0;
  std::size_t index = 0;
  while (index < format.size()) {
    const char byte = format[index++];
    // A '%' as the final byte is copied as written.
    if (byte != marker || index == format.size()) {
      filled += byte;
      continue;
    }
    if (format[index] == marker) {
      filled += marker;
      ++index;
      continue;
    }
    const Placeholder placeholder = placeholderAt(format.substr(index), values, nextInOrder);
    if (placeholder.value == nullptr) {
      // Only the '%' is copied here; the bytes after it are copied in the following passes.
      filled += byte;
      continue;
    }
    filled += *placeholder.value;
    index += placeholder.length;
  }
  return filled;
}

std::string englishText(const CatalogueText& text) {
  std::vector<std::string> values;
  values.reserve(text.arguments.size());
  for (const CatalogueArgument& argument : text.arguments) {
    if (const auto* number = std::get_if<std::int64_t>(&argument)) {
      values.push_back(integerText(*number));
    } else if (const auto* verbatim = std::get_if<VerbatimText>(&argument)) {
      values.push_back(verbatim->bytes);
    } else {
      values.emplace_back(std::get<CatalogueKey>(argument).key);
    }
  }
  return fillPlaceholders(text.key, values);
}

}  // namespace kestrune
