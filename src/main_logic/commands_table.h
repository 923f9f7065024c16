// The main window's commands and the menus, tool bar and accelerators that issue them, as data:
// the window builds its bars by walking these tables.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "app_info/catalogue_key.h"

namespace kestrune {

// Labels and help texts are catalogue keys (UTF-8), translated when the bars are built.
// Command ids are plain ints, as the toolkit's command events carry them. No command uses a stock
// id that GTK gives a key of its own: its stock exit item would quit on Ctrl+Q, ending decoding
// and spotting without a question.
namespace CommandId {
enum Value : int {
  About = 5014,  // the toolkit's wxID_ABOUT (GTK's stock about item has no key)
  StartStop = 6000,
  BandScope = 6001,
  Callsigns = 6002,
  BlindMode = 6003,
  WaterfallDialog = 6004,
  SettingsDialog = 6005,
  ReadDial = 6006,
  TuneAt = 6007,
  ResetSession = 6008,
  CloseTranscript = 6009,
  ViewBandmap = 6010,
  ViewSpectrogram = 6011,
  ViewTranscript = 6012,
  ViewToolbar = 6013,
  ViewMenuBar = 6014,
  AlwaysOnTop = 6015,
  DataFolder = 6016,
  EmailAuthor = 6017,
  Website = 6018,
  SourceCode = 6019,
  Licenses = 6020,
  FilterLabels = 6021,
  LabelOptions = 6022,
  DeleteAllLabels = 6023,
  LabelVerifiedCalls = 6024,
  LabelAllCalls = 6025,
  LabelRawText = 6026,
  LabelShow599 = 6027,
  LanguageSystem = 6028,
  LanguageEnglish = 6029,
  LanguageChinese = 6030,
  Exit = 6031,
};
}  // namespace CommandId

enum class MenuItemKind { Normal, Check, Radio, Separator, Submenu };

// One row of a menu. A label may end in a tab and its accelerator ("&Tune at...\tCtrl+F").
// A submenu row has no id and holds its own rows; a separator has neither id nor texts.
struct MenuItemSpec {
  int id = 0;
  MenuItemKind kind = MenuItemKind::Normal;
  const char* label = "";
  const char* help = "";
  std::span<const MenuItemSpec> submenu;
};

struct MenuSpec {
  const char* title;
  std::span<const MenuItemSpec> items;
};

// File, View, Commands and Help, in this order.
std::span<const MenuSpec> menuBarSpec();

enum class ToolKind { Check, Push };

struct ToolSpec {
  int id;
  const char* label;
  ToolKind kind;
};

// The main tool bar's tools in order; a "Read dial" button (CommandId::ReadDial) follows them.
std::span<const ToolSpec> mainToolSpec();

// The label of the push button at the end of the main tool bar.
inline constexpr const char* readDialLabel = N_("Read dial");

// Commands whose accelerators keep working while the menu bar is hidden, in lookup order.
inline constexpr std::array<int, 5> hiddenMenuBarCommands{
    CommandId::StartStop, CommandId::BandScope, CommandId::Callsigns, CommandId::TuneAt,
    CommandId::CloseTranscript};

// The accelerator text of a menu label: what follows its tab ("F2", "Ctrl+F"), or empty.
std::string_view acceleratorText(std::string_view label);

// The language code ("system", "en", "zh_CN") a language command stands for.
std::optional<std::string_view> languageCode(int commandId);
// The language command that marks a stored code; CommandId::LanguageSystem for any other code.
int languageCommand(std::string_view code);

}  // namespace kestrune
