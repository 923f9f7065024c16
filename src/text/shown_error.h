// Failures whose text for the operator is built from catalogue texts, so that the interface can
// translate a sentence that carries a number or a library's error text. what() keeps the English
// text for logs, tests and peers.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "text/catalogue_text.h"

namespace kestrune {

// The catalogue texts of a failure, one a line. A base beside the exception's own type, so that
// a failure the standard library defines (a file-system error) can carry them too.
class ShownFailure {
 public:
  explicit ShownFailure(std::vector<CatalogueText> lines);
  virtual ~ShownFailure();
  ShownFailure(const ShownFailure&) = default;
  ShownFailure& operator=(const ShownFailure&) = default;

  const std::vector<CatalogueText>& lines() const { return lines_; }

 private:
  std::vector<CatalogueText> lines_;
};

// The lines' English texts joined by line breaks.
std::string englishLines(const std::vector<CatalogueText>& lines);

// A std::runtime_error whose what() is englishLines of its catalogue texts.
class ShownError : public std::runtime_error, public ShownFailure {
 public:
  // One line: the key and the values of its placeholders.
  explicit ShownError(const char* key, std::vector<CatalogueArgument> arguments = {});
  explicit ShownError(std::vector<CatalogueText> lines);
};

}  // namespace kestrune
