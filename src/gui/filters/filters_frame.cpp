/*
 * Builds a page of TfilterFrameRow objects from what the filter manager loads. The rows are
 * tracked only by FRowLayout, above a trailing stretch, and Rows() finds them there, so there is
 * no second list to keep in step. Deleting takes a row off at once through RemoveFilterFrame,
 * whereas adding only sends a command: the new row appears with a later RefreshFilters. Each page
 * enters itself in Pages() for as long as it lives, which is what RefreshAll walks.
 */
#include "gui/filters/filters_frame.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/filters/filter.h"
#include "foundation/records/ipc_records.h"
#include "foundation/text/text_case.h"
#include "gui/controls/button.h"
#include "gui/controls/scroll_box.h"
#include "gui/data_module.h"
#include "gui/filters/add_filter_form.h"
#include "gui/filters/filter_row.h"
#include "gui/glyphs/glyph_image_list.h"
#include "gui/localization/localization.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/seams/prompter.h"
#include "gui/theme/theme.h"

namespace veq {
namespace {

constexpr int kRowImageSize = 18;

// Non-owning pointers, added by the constructor and erased by the destructor. No lock guards the
// vector, so it belongs to the GUI thread, like the widgets in it.
std::vector<TframeFilters*>& Pages() {
  static std::vector<TframeFilters*> pages;
  return pages;
}

void ShowPlainMessage(const std::string& text) {
  Prompter().ShowMessage(TMessageKind::mkInformation, "Tessaline", text);
}

}  // namespace

TframeFilters::TframeFilters(T_& module, std::vector<std::int32_t> groups, bool groupEnabled,
                             QWidget* parent)
    : TVeqFrame("TframeFilters", parent),
      FModule(module),
      FGroups(std::move(groups)),
      FGroupEnabled(groupEnabled) {
  const bool dark = module.Settings.GetDarkTheme();
  FImages = new TVeqGlyphImageList(kRowImageSize, kRowImageSize, this);
  FImages->SetGlyphFontName("FontAwesome");
  // Website, the maker's badge in the accent colour, delete.
  FImages->SetGlyphs({"$F08E", "$F0A3,$00027BF4", "$F1F8"});
  FImages->SetColor(GetThemePalette(dark).IconColor);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  sScrollBox2 = new TScrollBox(this);
  sScrollBox2->setObjectName("sScrollBox2");
  sScrollBox2->setFrameShape(QFrame::NoFrame);
  sScrollBox2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sScrollBox2->setWidgetResizable(true);
  sScrollBox2->verticalScrollBar()->setSingleStep(17);
  auto* rows = new QWidget;
  FRowLayout = new QVBoxLayout(rows);
  FRowLayout->setContentsMargins(0, 0, 0, 0);
  FRowLayout->setSpacing(0);
  // The stretch has to be there before the first row: AppendFilterFrame inserts at count() - 1,
  // which is 0 for a layout holding just the stretch.
  FRowLayout->addStretch();
  sScrollBox2->setWidget(rows);
  layout->addWidget(sScrollBox2, 1);

  auto* sPanel10 = new QWidget(this);
  sPanel10->setObjectName("sPanel10");
  sPanel10->setFixedHeight(58);
  auto* bottom = new QHBoxLayout(sPanel10);
  sButton6 = new TVeqButton(sPanel10);
  sButton6->setObjectName("sButton6");
  // Fixes the button at the size it was built with, so that the layout cannot stretch or shrink
  // it.
  sButton6->setFixedSize(sButton6->size());
  sButton6->SetCaption(
      QString::fromStdString(LocalizedText("TframeFilters.sButton6.Caption", "Add Custom Filter")));
  sButton6->OnClick = [this] { sButton6Click(); };
  bottom->addWidget(sButton6);
  bottom->addStretch();
  layout->addWidget(sPanel10);

  TVEQVclLocalizer::ApplyCaptions(this, "TframeFilters");
  Pages().push_back(this);
  RefreshFilters();
}

TframeFilters::~TframeFilters() { std::erase(Pages(), this); }

void TframeFilters::RefreshAll() {
  // Walks a copy, so that a page entering itself during a refresh does not invalidate the
  // iteration.
  for (TframeFilters* page : std::vector<TframeFilters*>(Pages())) page->RefreshFilters();
}

std::vector<TfilterFrameRow*> TframeFilters::Rows() const {
  std::vector<TfilterFrameRow*> rows;
  for (int i = 0; i < FRowLayout->count(); ++i) {
    // The stretch has no widget; the cast of its null pointer gives null, which skips it.
    if (auto* row = dynamic_cast<TfilterFrameRow*>(FRowLayout->itemAt(i)->widget())) {
      rows.push_back(row);
    }
  }
  return rows;
}

void TframeFilters::RefreshFilters() {
  // Deleted outright, so this must not run inside a row's own click handler. Qt takes a deleted
  // widget out of its layout, which does not disturb the loop because Rows() returned a separate
  // vector.
  for (TfilterFrameRow* row : Rows()) delete row;
  FModule.FilterManager.LoadFilters();
  for (const IFilterPtr& filter : FModule.FilterManager.GetAllFilters()) {
    const bool shown =
        std::find(FGroups.begin(), FGroups.end(), filter->GetGroupId()) != FGroups.end();
    if (shown && filter->GetVisible()) AppendFilterFrame(*filter);
  }
}

// The maker's lists are inserted at 0, so they end up in reverse order of loading, while the
// others keep theirs: with A and B from the maker, loading A, c, B, d shows B, A, c, d.
void TframeFilters::AppendFilterFrame(const IFilter& filter) {
  const std::int32_t id = filter.GetFilterId();
  auto* row = new TfilterFrameRow(
      FModule, *FImages, [this](std::int32_t category) { RemoveFilterFrame(category); },
      sScrollBox2->widget());
  try {
    row->SetDescription(filter.GetDescription());
    row->SetCreditUrl(filter.GetHomepage());
    row->SetOrvane(filter.GetOrvane());
    row->setObjectName(QString("filtersFrame%1").arg(id));
    row->SetFilterLabel(filter.GetName());
    // A list the user added is on by default too, but it is no recommendation of ours.
    if (filter.GetDefaultEnabled() && !filter.GetCustom()) {
      row->AddPill(LocalizedText("TframeFilters.IDS_1", "Recommended"));
    }
    if (!filter.GetCountryCode().empty()) {
      row->AddPill(QString::fromStdString(filter.GetCountryCode()).toUpper().toStdString());
    }
    if (!FGroupEnabled) row->SetRowDimmed();
    row->SetCategory(id);
    row->SetUrl(filter.GetSubscriptionUrl());
    row->SetFilterEnabled(filter.GetEnabled());
    row->SetLastFailure(filter.GetLastFailure());
  } catch (const std::exception&) {
    // That list gets no row.
    delete row;
    return;
  }
  // The stretch below the rows stays last.
  FRowLayout->insertWidget(filter.GetOrvane() ? 0 : FRowLayout->count() - 1, row);
}

void TframeFilters::RemoveFilterFrame(std::int32_t category) {
  try {
    FModule.FilterManager.RemoveFilter(category);
  } catch (const std::exception&) {
    // That manager saves nothing; the rows go all the same.
  }
  for (TfilterFrameRow* row : Rows()) {
    if (row->Category() != category) continue;
    // Out of the layout at once, so that Rows() no longer returns it and a RefreshFilters before
    // the deferred deletion cannot delete it a second time.
    FRowLayout->removeWidget(row);
    row->hide();
    // The row may be inside its own delete button's click.
    row->deleteLater();
  }
  sScrollBox2->widget()->update();
}

void TframeFilters::sButton6Click() {
  TfrmAddFilter* dialog = TfrmAddFilter::Instance();
  if (dialog == nullptr || dialog->exec() != QDialog::Accepted) return;
  AddCustomFilter(dialog->Filter());
}

void TframeFilters::AddCustomFilter(const TFilterDetails& filter) {
  // The check covers every list the manager returns, those of other pages and invisible ones too.
  // It comes before the connection check, so a duplicate is reported even while the service is
  // away.
  const std::string address = InvariantLowerCase(filter.subscriptionUrl);
  for (const IFilterPtr& known : FModule.FilterManager.GetAllFilters()) {
    if (InvariantLowerCase(known->GetSubscriptionUrl()) == address) {
      ShowPlainMessage(LocalizedText("TframeFilters.IDS_0", "This filter already exists."));
      return;
    }
  }
  if (!FModule.IPCClient.GetIsConnected()) {
    ShowPlainMessage(LocalizedText(
        "TframeFilters.ServiceUnavailable",
        "The filtering service is unavailable. Please try again when it is connected."));
    return;
  }
  TFilterDetails added = filter;
  // Groups {3, 5} give 3, whatever group the dialog's details held; a page without groups gives 0.
  added.groupId = FGroups.empty() ? 0 : FGroups.front();
  added.filterId = 0;
  FModule.IPCClient.SendTypedCommand("AddFilter", TAddFilter::Create(added, true));
}

}  // namespace veq
