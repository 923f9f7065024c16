// Where the window-part tests write the pictures they draw, for anyone to look at.
#pragma once

#include <filesystem>
#include <string>

#include <wx/image.h>

namespace kestrune {

// Writes the image as <build>/screenshots/<name>.png and returns the path.
std::filesystem::path saveTestImage(const wxImage& image, const std::string& name);

}  // namespace kestrune
