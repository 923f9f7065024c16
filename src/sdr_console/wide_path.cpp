#include "sdr_console/wide_path.h"

#include "settings/utf8_text.h"

#include <wx/string.h>

std::filesystem::path pathFromWide(const std::wstring& text)
{
    return std::filesystem::path(utf8(wxString(text)));
}

std::wstring wideFromPath(const std::filesystem::path& path)
{
    return wxString::FromUTF8(path.native()).ToStdWstring();
}
