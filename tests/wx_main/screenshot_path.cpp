/*
 * Writes the image as a PNG named after `name` in the shared screenshot folder and returns its
 * path.
 */
#include "screenshot_path.h"

#include "gui_test.h"

namespace kestrune {

std::filesystem::path saveTestImage(const wxImage& image, const std::string& name) {
  const auto path = kestrune::test::screenshotFolder() / (name + ".png");
  image.SaveFile(wxString::FromUTF8(path.string()), wxBITMAP_TYPE_PNG);
  return path;
}

}  // namespace kestrune
