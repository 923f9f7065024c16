#include "settings_ui/audio_lists.h"

#include <algorithm>
#include <exception>
#include <map>

#include <wx/translation.h>

#include "ui_text/exception_message.h"

namespace kestrune {
namespace {

// A device name from the audio system: UTF-8, or the C library's multibyte text when it is not;
// bytes that neither reads are taken as Latin-1, so that no device is listed without a name.
wxString deviceName(const std::string& name) {
  wxString text = wxString::FromUTF8(name.data(), name.size());
  if (text.empty()) text = wxString(name.c_str(), wxConvLibc);
  if (text.empty()) text = wxString(name.c_str(), wxConvISO8859_1);
  return text;
}

// Runs `fill`, which lists entries after the fixed first one; a failure leaves only the first
// entry and keeps the failure's text.
template <class Fill>
void fillListed(DeviceList& list, Fill fill) {
  try {
    fill();
  } catch (const std::exception& error) {
    list.entries.resize(1);
    list.values.resize(1);
    list.error = exceptionMessage(error);
  }
}

int positionOf(const std::vector<std::wstring>& values, const std::wstring& value, int fallback) {
  const auto found = std::find(values.begin(), values.end(), value);
  return found == values.end() ? fallback : static_cast<int>(found - values.begin());
}

// Appends `entry` for a saved value that no listed entry holds and selects it; with no saved
// value the first entry stays selected.
void keepSaved(DeviceList& list, const std::wstring& saved, const wxString& entry) {
  list.selection = positionOf(list.values, saved, 0);
  if (saved.empty() || (list.selection > 0)) return;
  list.entries.push_back(entry);
  list.values.push_back(saved);
  list.selection = static_cast<int>(list.entries.size()) - 1;
}

}  // namespace

std::wstring DeviceList::valueAt(int selected) const {
  if (selected < 0 || static_cast<std::size_t>(selected) >= values.size()) return {};
  return values[static_cast<std::size_t>(selected)];
}

SourceList captureSources(bool desktopAvailable, bool applicationAvailable, AudioSource saved) {
  SourceList list;
  list.entries.push_back(wxTRANSLATE("Recording device"));
  list.values.push_back(AudioSource::RecordingDevice);
  if (desktopAvailable || saved == AudioSource::DesktopPlayback) {
    list.entries.push_back(desktopAvailable ? wxTRANSLATE("Desktop playback (loopback)")
                                            : wxTRANSLATE("Desktop playback (unavailable)"));
    list.values.push_back(AudioSource::DesktopPlayback);
  }
  if (applicationAvailable || saved == AudioSource::ApplicationPlayback) {
    list.entries.push_back(applicationAvailable
                               ? wxTRANSLATE("Application playback")
                               : wxTRANSLATE("Application playback (unavailable)"));
    list.values.push_back(AudioSource::ApplicationPlayback);
  }
  const auto found = std::find(list.values.begin(), list.values.end(), saved);
  list.selection = found == list.values.end() ? 0 : static_cast<int>(found - list.values.begin());
  return list;
}

DeviceList inputList(const std::function<std::vector<AudioInput>()>& inputs,
                     const std::wstring& savedName) {
  DeviceList list;
  list.entries.push_back(wxTRANSLATE("Default recording device"));
  list.values.emplace_back();
  fillListed(list, [&] {
    for (const AudioInput& input : inputs()) {
      const wxString name = deviceName(input.deviceName);
      if (std::find(list.entries.begin(), list.entries.end(), name) != list.entries.end()) continue;
      list.entries.push_back(name);
      list.values.push_back(name.ToStdWstring());
    }
  });
  if (savedName.empty()) return list;
  // The saved name counts as present only as an input's entry, never as the fixed first one.
  const auto found = std::find(list.values.begin() + 1, list.values.end(), savedName);
  if (found != list.values.end()) {
    list.selection = static_cast<int>(found - list.values.begin());
    return list;
  }
  list.entries.push_back(wxString(savedName));
  list.values.push_back(savedName);
  list.selection = static_cast<int>(list.entries.size()) - 1;
  return list;
}

DeviceList playbackList(const std::function<std::vector<PlaybackDevice>()>& devices,
                        const std::wstring& savedId) {
  DeviceList list;
  list.entries.push_back(wxTRANSLATE("Default playback device"));
  list.values.emplace_back();
  fillListed(list, [&] {
    for (const PlaybackDevice& device : devices()) {
      list.entries.push_back(wxString(device.displayName));
      list.values.push_back(device.endpoint);
    }
  });
  keepSaved(list, savedId, wxTRANSLATE("Previously selected playback device (unavailable)"));
  return list;
}

DeviceList applicationList(const std::function<std::vector<PlaybackDevice>()>& applications,
                           const std::wstring& savedId) {
  DeviceList list;
  list.entries.push_back(wxTRANSLATE("Select a running application"));
  list.values.emplace_back();
  fillListed(list, [&] {
    const std::vector<PlaybackDevice> sources = applications();
    std::map<std::wstring, int> nameCounts;
    for (const PlaybackDevice& source : sources) ++nameCounts[source.displayName];
    for (const PlaybackDevice& source : sources) {
      const bool shared = nameCounts[source.displayName] > 1;
      list.entries.push_back(wxString(shared ? source.endpoint : source.displayName));
      list.values.push_back(source.endpoint);
    }
  });
  keepSaved(list, savedId, wxString(savedId) + _(" (closed)"));
  return list;
}

}  // namespace kestrune
