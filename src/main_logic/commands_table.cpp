/*
 * Holds the main window's menus, tool bar and language choices as constant tables. Each MenuSpec
 * points at an array of MenuItemSpec rows, and a submenu row points at a further array, as the
 * File menu does with the language rows. The languages table links the language commands to stored
 * codes in both directions, and acceleratorText cuts the key name out of a menu label.
 */
#include "main_logic/commands_table.h"

#include "app_info/catalogue_key.h"

namespace kestrune {
namespace {

using Kind = MenuItemKind;
// A separator row: id 0, empty texts and an empty submenu span, shared by every menu that needs a
// divider.
constexpr MenuItemSpec separator{0, Kind::Separator, "", "", {}};

// Radio rows, so one of the three is marked; languageCommand picks which from the stored code.
constexpr MenuItemSpec languageItems[]{
    {CommandId::LanguageSystem,
     Kind::Radio,
     N_("System default"),
     N_("Follow the operating system language."),
     {}},
    {CommandId::LanguageEnglish, Kind::Radio, N_("English"), N_("Use the English interface."), {}},
    {CommandId::LanguageChinese,
     Kind::Radio,
     N_("Simplified Chinese"),
     N_("Use the Simplified Chinese interface."),
     {}},
};

// The Language row has id 0 and opens languageItems. The "\tF2" after the Start / Stop label is
// what acceleratorText returns.
constexpr MenuItemSpec fileItems[]{
    {CommandId::StartStop,
     Kind::Check,
     N_("&Start / Stop Receiver\tF2"),
     N_("Start or stop audio capture and CW decoding."),
     {}},
    {0, Kind::Submenu, N_("Language"), "", languageItems},
    separator,
    {CommandId::Exit, Kind::Normal, N_("E&xit"), N_("Close Kestrune."), {}},
};

constexpr MenuItemSpec viewItems[]{
    {CommandId::ViewBandmap,
     Kind::Check,
     N_("&Bandmap"),
     N_("Show or hide callsign labels beside the waterfall."),
     {}},
    {CommandId::ViewSpectrogram,
     Kind::Check,
     N_("S&pectrogram"),
     N_("Show or hide the spectrogram."),
     {}},
    {CommandId::ViewTranscript,
     Kind::Check,
     N_("&Transcript"),
     N_("Show or hide the transcript pane."),
     {}},
    {CommandId::ViewToolbar, Kind::Check, N_("Too&lbar"), N_("Show or hide the main toolbar."), {}},
    {CommandId::ViewMenuBar,
     Kind::Check,
     N_("&Menu Bar"),
     N_("Show or hide the main menu bar."),
     {}},
    {CommandId::BandScope,
     Kind::Check,
     N_("Band Sc&ope\tF3"),
     N_("Show or hide the separate band scope window."),
     {}},
    {CommandId::Callsigns,
     Kind::Check,
     N_("&Callsigns\tF4"),
     N_("Show or hide the decoded callsign list."),
     {}},
    separator,
    {CommandId::WaterfallDialog,
     Kind::Normal,
     N_("&Waterfall Settings..."),
     N_("Adjust the waterfall frequency scale and appearance."),
     {}},
    {CommandId::SettingsDialog,
     Kind::Normal,
     N_("&Settings..."),
     N_("Configure receiver, audio, radio control, and decoding options."),
     {}},
    {CommandId::AlwaysOnTop,
     Kind::Check,
     N_("&Always on Top"),
     N_("Keep the main window above other windows."),
     {}},
};

constexpr MenuItemSpec commandItems[]{
    {CommandId::ReadDial,
     Kind::Normal,
     N_("&Read Dial Frequency"),
     N_("Read the radio's current dial frequency."),
     {}},
    {CommandId::TuneAt,
     Kind::Normal,
     N_("&Tune at...\tCtrl+F"),
     N_("Enter a frequency in hertz and tune the radio."),
     {}},
    {CommandId::BlindMode,
     Kind::Check,
     N_("&Blind Mode"),
     N_("Pause decoding while keeping the waterfall and scope active."),
     {}},
    {CommandId::CloseTranscript,
     Kind::Normal,
     N_("&Close Transcript\tEscape"),
     N_("Close the selected signal transcript."),
     {}},
    {CommandId::ResetSession,
     Kind::Normal,
     N_("R&eset Decode Session"),
     N_("Clear decoded signals and restart signal detection."),
     {}},
};

constexpr MenuItemSpec helpItems[]{
    {CommandId::DataFolder,
     Kind::Normal,
     N_("&Data Folder"),
     N_("Open the folder containing callsign data files."),
     {}},
    separator,
    {CommandId::EmailAuthor,
     Kind::Normal,
     N_("&Email the Author"),
     N_("Open an email to the Kestrune author."),
     {}},
    {CommandId::Website,
     Kind::Normal,
     N_("&Website"),
     N_("Open the Kestrune project website."),
     {}},
    {CommandId::SourceCode,
     Kind::Normal,
     N_("Source &Code"),
     N_("Open the Kestrune source repository."),
     {}},
    {CommandId::Licenses,
     Kind::Normal,
     N_("&Licenses"),
     N_("View Kestrune and third-party license texts."),
     {}},
    separator,
    {CommandId::About,
     Kind::Normal,
     N_("&About Kestrune"),
     N_("Show the application version and project information."),
     {}},
};

// The menu bar's order is the order of this array.
constexpr MenuSpec menus[]{
    {N_("&File"), fileItems},
    {N_("&View"), viewItems},
    {N_("&Commands"), commandItems},
    {N_("&Help"), helpItems},
};

// Only these tools; the Read dial button is appended after them from readDialLabel, outside this
// table.
constexpr ToolSpec tools[]{
    {CommandId::StartStop, N_("Receiver"), ToolKind::Check},
    {CommandId::BandScope, N_("Scope"), ToolKind::Check},
    {CommandId::Callsigns, N_("Callsigns"), ToolKind::Check},
    {CommandId::BlindMode, N_("Blind"), ToolKind::Check},
    {CommandId::WaterfallDialog, N_("Waterfall"), ToolKind::Push},
    {CommandId::SettingsDialog, N_("Settings"), ToolKind::Push},
    {CommandId::TuneAt, N_("Tune"), ToolKind::Push},
    {CommandId::ResetSession, N_("Reset"), ToolKind::Push},
};

struct LanguageChoice {
  int command;
  std::string_view code;
};

// Must name the same commands as languageItems; a language row missing here would have no code.
constexpr LanguageChoice languages[]{
    {CommandId::LanguageSystem, "system"},
    {CommandId::LanguageEnglish, "en"},
    {CommandId::LanguageChinese, "zh_CN"},
};

}  // namespace

std::span<const MenuSpec> menuBarSpec() { return menus; }

std::span<const ToolSpec> mainToolSpec() { return tools; }

// Everything after the first tab: "&Tune at...\tCtrl+F" gives "Ctrl+F"; without a tab, or with a
// tab at the end, the result is empty. The view points into label, so it lives only as long as
// label does.
std::string_view acceleratorText(std::string_view label) {
  const auto tab = label.find('\t');
  return tab == std::string_view::npos ? std::string_view{} : label.substr(tab + 1);
}

// A linear scan of three entries; any other command, such as Exit, gives nullopt.
std::optional<std::string_view> languageCode(int commandId) {
  for (const auto& language : languages)
    if (language.command == commandId) return language.code;
  return std::nullopt;
}

// An exact, case-sensitive match: "zh_cn" or an empty code falls back to the system language.
int languageCommand(std::string_view code) {
  for (const auto& language : languages)
    if (language.code == code) return language.command;
  return CommandId::LanguageSystem;
}

}  // namespace kestrune
