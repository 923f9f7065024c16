/*
 * Moves LC_CTYPE and then LC_MESSAGES to the language's UTF-8 locale. If the messages category
 * refuses, the character category is restored, so the two change together or not at all.
 */
#include "ui_text/message_locale.h"

#include <clocale>

namespace kestrune {

void useMessageLocale(const std::string& language) {
  const std::string name = language + ".UTF-8";
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string characters = current != nullptr ? current : "C";
  if (std::setlocale(LC_CTYPE, name.c_str()) == nullptr) return;
  if (std::setlocale(LC_MESSAGES, name.c_str()) == nullptr) {
    std::setlocale(LC_CTYPE, characters.c_str());
  }
}

}  // namespace kestrune
