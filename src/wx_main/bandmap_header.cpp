// The header row above the waterfall: the ruler caption on the left, and on the right the
// bandmap title with the tool bar that chooses what the labels show.
#include <algorithm>

#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include "main_logic/commands_table.h"
#include "wx_main/main_window.h"
#include "wx_main/tool_bitmap.h"

namespace kestrune {
namespace {

// The tool and menu ids are the command ids themselves, so toolBitmap and perform receive the same
// numbers as the command table.
constexpr int filterLabelsTool = static_cast<int>(CommandId::FilterLabels);
constexpr int labelOptionsTool = static_cast<int>(CommandId::LabelOptions);
constexpr int deleteLabelsTool = static_cast<int>(CommandId::DeleteAllLabels);
// The menu converts between these ids and BandmapLabelMode by offset from verifiedCallsItem. The
// three label commands must therefore stay consecutive and in the enum's order.
constexpr int verifiedCallsItem = static_cast<int>(CommandId::LabelVerifiedCalls);
constexpr int allCallsItem = static_cast<int>(CommandId::LabelAllCalls);
constexpr int rawTextItem = static_cast<int>(CommandId::LabelRawText);
constexpr int show599Item = static_cast<int>(CommandId::LabelShow599);
constexpr int headerMinimumWidth = 155;
constexpr int captionBorder = 10;
constexpr int titleBorder = 6;
constexpr int rowBorder = 2;
constexpr int menuLeft = 28;

}  // namespace

void MainWindow::createBandmapToolbar(wxPanel* panel, wxSizer* sizer) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // The caption starts empty. Its proportion of 1 takes the row's spare width and pushes the
  // bandmap header to the right edge.
  rulerCaption = new wxStaticText(panel, wxID_ANY, wxEmptyString);
  rulerCaption->SetToolTip(
      _("Shows whether the waterfall's frequency ruler displays audio pitch or receiver offset."));
  row->Add(rulerCaption, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, captionBorder);

  bandmapHeader = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* inner = new wxBoxSizer(wxHORIZONTAL);
  auto* title = new wxStaticText(bandmapHeader, wxID_ANY, _("Bandmap"));
  title->SetToolTip(_("Decoded callsign labels are aligned to their signal frequencies."));
  inner->Add(title, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, titleBorder);

  auto* tools = new wxToolBar(bandmapHeader, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER | wxTB_NOALIGN);
  // FromDIP scales the bitmap size for the display's pixel density.
  tools->SetToolBitmapSize(bandmapHeader->FromDIP(wxSize(toolBitmapSize, toolBitmapSize)));
  tools->AddCheckTool(filterLabelsTool, _("Filter Labels"), toolBitmap(filterLabelsTool, false));
  tools->AddTool(labelOptionsTool, _("Label Options"), toolBitmap(labelOptionsTool, false));
  tools->AddSeparator();
  tools->AddTool(deleteLabelsTool, _("Delete All Labels"), toolBitmap(deleteLabelsTool, false));
  // Realize must follow the last AddTool. The check tool's state is set afterwards from
  // filterLabels.
  tools->Realize();
  tools->ToggleTool(filterLabelsTool, filterLabels);
  tools->Bind(
      wxEVT_TOOL,
      [this, tools](wxCommandEvent&) {
        // Reads the toggled state back from the tool bar, keeping filterLabels equal to what the
        // button shows.
        filterLabels = tools->GetToolState(filterLabelsTool);
        canvas->refreshOverlay();
      },
      filterLabelsTool);
  tools->Bind(
      wxEVT_TOOL, [this, tools](wxCommandEvent&) { showLabelMenu(*tools); }, labelOptionsTool);
  tools->Bind(
      wxEVT_TOOL, [this](wxCommandEvent&) { perform(deleteLabelsTool); }, deleteLabelsTool);
  inner->Add(tools, 0, wxALIGN_CENTER_VERTICAL);

  bandmapHeader->SetSizer(inner);
  // Measured once the inner sizer holds all its children, with headerMinimumWidth as a floor.
  bandmapMinWidth = std::max(inner->GetMinSize().GetWidth(), headerMinimumWidth);
  row->Add(bandmapHeader, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, captionBorder);
  sizer->Add(row, 0, wxEXPAND | wxTOP | wxBOTTOM, rowBorder);
}

// The menu lives on the stack for the duration of PopupMenu. The handler updates state and
// repaints only the overlay.
void MainWindow::showLabelMenu(wxToolBar& toolbar) {
  wxMenu menu;
  menu.AppendRadioItem(verifiedCallsItem, _("Verified Calls"),
                       _("Show calls that meet the selected validation level."));
  menu.AppendRadioItem(allCallsItem, _("All Calls"),
                       _("Show up to three recent distinct calls for each signal."));
  menu.AppendRadioItem(rawTextItem, _("Raw Text"),
                       _("Show recent decoded text without callsign filtering."));
  // With the ids consecutive, a labelMode of 1 checks allCallsItem.
  menu.Check(verifiedCallsItem + static_cast<int>(labelMode), true);
  menu.AppendSeparator();
  menu.AppendCheckItem(show599Item, _("Show 599"),
                       _("Show a report badge when a signal decodes 599."));
  menu.Check(show599Item, show599);
  menu.Bind(wxEVT_MENU, [this, &toolbar](wxCommandEvent& event) {
    if (event.GetId() == show599Item) {
      show599 = event.IsChecked();
    } else {
      // Picking a mode also turns filtering on and checks the tool so it matches.
      filterLabels = true;
      labelMode = static_cast<BandmapLabelMode>(event.GetId() - verifiedCallsItem);
      toolbar.ToggleTool(filterLabelsTool, true);
    }
    canvas->refreshOverlay();
  });
  // The menu opens just below the tool bar, menuLeft DIPs in from its left edge.
  toolbar.PopupMenu(&menu, toolbar.FromDIP(menuLeft), toolbar.GetClientSize().GetHeight());
}

}  // namespace kestrune
