/*
 * Checks the menu-bar and tool-bar tables the main window is built from. collect and allItems
 * flatten the nested menus into one list of command-issuing items, and most tests walk that list.
 * The tests check that ids stay clear of wx stock ids except About, are distinct and match a fixed
 * set, and that each item has the right kind. They also check which labels carry accelerators and
 * that those commands are exactly hiddenMenuBarCommands, and that access keys are unique per menu
 * in English and Chinese. Finally they check the tool-bar rows and the mapping between language
 * commands and codes.
 */
#include "main_logic/commands_table.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/defs.h>
#include <wx/string.h>

#include "chinese_catalogue.h"
#include "ui_text/translated.h"

namespace kestrune {
namespace {

// Walks depth-first, appending a pointer to every item that is neither a submenu nor a separator;
// the pointers refer into the spans passed in, so they stay valid only as long as that storage
// does.
void collect(std::span<const MenuItemSpec> items, std::vector<const MenuItemSpec*>& out) {
  for (const auto& item : items) {
    if (item.kind == MenuItemKind::Submenu) {
      // A submenu issues no command of its own, so its id must be 0; only its leaves reach the
      // output.
      EXPECT_EQ(item.id, 0) << item.label;
      collect(item.submenu, out);
    } else if (item.kind != MenuItemKind::Separator) {
      out.push_back(&item);
    }
  }
}

std::vector<const MenuItemSpec*> allItems() {
  std::vector<const MenuItemSpec*> items;
  // Items come out in bar order, menu by menu, each submenu's leaves in place of the submenu.
  for (const auto& menu : menuBarSpec()) collect(menu.items, items);
  return items;
}

// GTK gives some stock items keys of their own (the exit item Ctrl+Q); only About, which has
// none, may use a stock id.
TEST(CommandTable, NoCommandButAboutUsesAStockId) {
  EXPECT_EQ(CommandId::About, wxID_ABOUT);
  for (const auto* item : allItems()) {
    if (item->id == CommandId::About) continue;
    // wxID_LOWEST..wxID_HIGHEST is the range wx reserves for stock ids, which GTK may give default
    // keys.
    EXPECT_FALSE(item->id >= wxID_LOWEST && item->id <= wxID_HIGHEST) << item->label;
  }
}

TEST(CommandTable, MenusInOrderWithDistinctIdsAndTexts) {
  std::vector<std::string> titles;
  for (const auto& menu : menuBarSpec()) titles.emplace_back(menu.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&View", "&Commands", "&Help"}));

  std::set<int> ids;
  for (const auto* item : allItems()) {
    // set::insert reports false in .second when the id is already there, which flags a duplicate.
    EXPECT_TRUE(ids.insert(item->id).second) << "id " << item->id << " appears twice";
    EXPECT_NE(std::string(item->label), "") << item->id;
    EXPECT_NE(std::string(item->help), "") << item->id;
    // Apart from About, every id must fall between StartStop and Exit inclusive.
    EXPECT_TRUE(item->id == CommandId::About ||
                (item->id >= CommandId::StartStop && item->id <= CommandId::Exit))
        << item->id;
  }
  // Every command the menus issue; the bandmap commands live on their own tool bar.
  const std::set<int> expected{5014, 6000, 6001, 6002, 6003, 6004, 6005, 6006, 6007,
                               6008, 6009, 6010, 6011, 6012, 6013, 6014, 6015, 6016,
                               6017, 6018, 6019, 6020, 6028, 6029, 6030, 6031};
  // Comparing whole sets fails on an id that is missing as well as on one that is extra.
  EXPECT_EQ(ids, expected);
}

TEST(CommandTable, KindsOfMenuItems) {
  std::map<int, MenuItemKind> kinds;
  // A later item with the same id would overwrite the earlier kind; the previous test rules
  // duplicates out.
  for (const auto* item : allItems()) kinds[item->id] = item->kind;
  // map::operator[] value-initialises the kind for an id no item has, so a missing id fails unless
  // that default happens to be the expected kind.
  for (int id : {6000, 6010, 6011, 6012, 6013, 6014, 6001, 6002, 6015, 6003})
    EXPECT_EQ(kinds[id], MenuItemKind::Check) << id;
  for (int id : {6028, 6029, 6030}) EXPECT_EQ(kinds[id], MenuItemKind::Radio) << id;
  for (int id : {5014, 6004, 6005, 6006, 6007, 6008, 6009, 6016, 6017, 6018, 6019, 6020, 6031})
    EXPECT_EQ(kinds[id], MenuItemKind::Normal) << id;
}

TEST(CommandTable, OnlyFiveCommandsHaveAccelerators) {
  std::map<int, std::string> accelerators;
  for (const auto* item : allItems()) {
    // An empty result from acceleratorText means the label carries no key.
    const auto key = acceleratorText(item->label);
    if (!key.empty()) accelerators[item->id] = std::string(key);
  }
  const std::map<int, std::string> expected{{CommandId::StartStop, "F2"},
                                            {CommandId::BandScope, "F3"},
                                            {CommandId::Callsigns, "F4"},
                                            {CommandId::TuneAt, "Ctrl+F"},
                                            {CommandId::CloseTranscript, "Escape"}};
  EXPECT_EQ(accelerators, expected);
  // Compared as sets, the order and any repeats in hiddenMenuBarCommands do not matter; it must
  // name exactly the five accelerated commands.
  std::set<int> kept(hiddenMenuBarCommands.begin(), hiddenMenuBarCommands.end());
  std::set<int> withAccelerators;
  for (const auto& [id, key] : expected) withAccelerators.insert(id);
  EXPECT_EQ(kept, withAccelerators);
}

// The access key of a menu label: the character after a single '&', lower-cased; 0 without one.
wxUniChar accessKey(const wxString& label) {
  // The bound i + 1 < length stops before the last character, so a trailing '&' with nothing after
  // it gives no key.
  for (std::size_t i = 0; i + 1 < label.length(); ++i) {
    if (label[i] != '&') continue;
    // "&&" is a literal ampersand: both characters are skipped, so "Save && &Quit" yields 'q', not
    // '&'.
    if (label[i + 1] == '&') {
      ++i;
      continue;
    }
    // Lower-casing makes "&F" and "&f" the same key, so they collide in the distinct-key check.
    return wxString(label[i + 1]).Lower()[0];
  }
  return 0;
}

// Within one menu (and the bar's titles) no two entries share an access key, and every label that
// has one in English keeps one in the language shown.
void expectDistinctAccessKeys(std::span<const MenuItemSpec> items, const char* language) {
  // Maps each key to the first label that took it, so a clash can name both labels.
  std::map<wxUniChar, wxString> taken;
  for (const auto& item : items) {
    if (item.kind == MenuItemKind::Separator) continue;
    const wxString label = translated(item.label);
    const wxUniChar key = accessKey(label);
    // A label must have an access key in the translation exactly when its English source has one.
    EXPECT_EQ(key != 0, accessKey(wxString::FromUTF8(item.label)) != 0)
        << language << ": " << label.utf8_string();
    if (key != 0) {
      const auto [other, inserted] = taken.emplace(key, label);
      EXPECT_TRUE(inserted) << language << ": " << label.utf8_string() << " and "
                            << other->second.utf8_string();
    }
    // The submenu's own label is counted among its parent's keys; its children get a fresh map,
    // because keys only need to differ within one menu.
    if (item.kind == MenuItemKind::Submenu) expectDistinctAccessKeys(item.submenu, language);
  }
}

void expectDistinctAccessKeys(const char* language) {
  std::vector<MenuItemSpec> titles;
  for (const auto& menu : menuBarSpec()) {
    // Titles are wrapped as Normal items with id 0 so the same check covers the menu bar itself.
    titles.push_back({0, MenuItemKind::Normal, menu.title, "", {}});
    expectDistinctAccessKeys(menu.items, language);
  }
  expectDistinctAccessKeys(titles, language);
}

TEST(CommandTable, AccessKeysAreDistinctWithinEachMenuInEveryLanguage) {
  expectDistinctAccessKeys("English");
  const ChineseCatalogue chinese;
  // ASSERT_TRUE ends the test if the catalogue did not load.
  ASSERT_TRUE(chinese.loaded());
  expectDistinctAccessKeys("Chinese");
}

TEST(CommandTable, ToolBarRows) {
  struct Row {
    int id;
    std::string label;
    ToolKind kind;
  };
  const std::vector<Row> expected{
      {6000, "Receiver", ToolKind::Check},  {6001, "Scope", ToolKind::Check},
      {6002, "Callsigns", ToolKind::Check}, {6003, "Blind", ToolKind::Check},
      {6004, "Waterfall", ToolKind::Push},  {6005, "Settings", ToolKind::Push},
      {6007, "Tune", ToolKind::Push},       {6008, "Reset", ToolKind::Push}};
  const auto tools = mainToolSpec();
  // Checking the size first keeps the indexed loop from reading past either vector.
  ASSERT_EQ(tools.size(), expected.size());
  for (std::size_t i = 0; i < tools.size(); ++i) {
    EXPECT_EQ(tools[i].id, expected[i].id) << i;
    EXPECT_EQ(tools[i].label, expected[i].label) << i;
    EXPECT_EQ(tools[i].kind, expected[i].kind) << i;
  }
}

TEST(CommandTable, LanguageCommandsAndCodes) {
  const std::pair<int, std::string_view> pairs[]{{CommandId::LanguageSystem, "system"},
                                                 {CommandId::LanguageEnglish, "en"},
                                                 {CommandId::LanguageChinese, "zh_CN"}};
  for (const auto& [id, code] : pairs) {
    EXPECT_EQ(languageCode(id), code);
    EXPECT_EQ(languageCommand(code), id);
  }
  // A command that is not a language command gives no code at all.
  EXPECT_FALSE(languageCode(CommandId::StartStop));
  // Codes are matched exactly: an unknown code such as "de", or "EN" in the wrong case, falls back
  // to LanguageSystem.
  EXPECT_EQ(languageCommand("de"), CommandId::LanguageSystem);
  EXPECT_EQ(languageCommand("EN"), CommandId::LanguageSystem);
}

}  // namespace
}  // namespace kestrune
