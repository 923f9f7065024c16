#include "text/shown_error.h"

#include <utility>

namespace kestrune {

ShownFailure::ShownFailure(std::vector<CatalogueText> lines) : lines_(std::move(lines)) {}

ShownFailure::~ShownFailure() = default;

std::string englishLines(const std::vector<CatalogueText>& lines) {
  std::string text;
  for (const CatalogueText& line : lines) {
    if (!text.empty()) text += '\n';
    text += englishText(line);
  }
  return text;
}

ShownError::ShownError(const char* key, std::vector<CatalogueArgument> arguments)
    : ShownError(std::vector<CatalogueText>{{key, std::move(arguments)}}) {}

// The English text is made before the lines move into the second base.
ShownError::ShownError(std::vector<CatalogueText> lines)
    : std::runtime_error(englishLines(lines)), ShownFailure(std::move(lines)) {}

}  // namespace kestrune
