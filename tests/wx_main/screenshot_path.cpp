#include "screenshot_path.h"

#include <wx/imagpng.h>

std::filesystem::path saveTestImage(const wxImage& image, const std::string& name) {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  const std::filesystem::path folder = KESTRUNE_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  const auto path = folder / (name + ".png");
  image.SaveFile(wxString::FromUTF8(path.string()), wxBITMAP_TYPE_PNG);
  return path;
}
