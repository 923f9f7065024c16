// The text encoding of settings.ini: read in whatever encoding the toolkit detects, written as
// UTF-8, and never failing because of one bad character.
#pragma once

#include <wx/convauto.h>
#include <wx/strconv.h>

namespace kestrune {

// Reading detects the encoding (a byte-order mark, else UTF-8, else Latin-1); a UTF-16 file with
// a lone surrogate is still read, that unit replaced. Writing is always UTF-8: written back in its
// detected encoding, a UTF-16 file would lose its byte-order mark and read as garbage next time,
// and a Latin-1 file could not hold text of other scripts. Whatever is no Unicode character (a
// surrogate, a value above U+10FFFF, which a UTF-32 file can hold) becomes U+FFFD on reading and
// on writing, so that one damaged character in a section nobody reads cannot make every later
// save fail.
class SettingsFileEncoding : public wxMBConv {
 public:
  size_t ToWChar(wchar_t* out, size_t outLength, const char* in, size_t inLength) const override;
  size_t FromWChar(char* out, size_t outLength, const wchar_t* in, size_t inLength) const override;
  wxMBConv* Clone() const override { return new SettingsFileEncoding; }

 private:
  wxConvAuto detected_;
};

}  // namespace kestrune
