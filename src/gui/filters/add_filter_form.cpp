/*
 * Runs the dialog that checks a filter list's address and prepares its details for the caller.
 * LoadFilter clears the old result, fetches the text, copies the header's values into FFilter and
 * FLicense, and has OutputFilter show them. FFilter.subscriptionUrl is the mark of a successful
 * check: it is set only after text was fetched, and OutputFilter enables "Add" by it. The name
 * edit is read back when "Add" is clicked, so the user's wording replaces the title from the
 * header.
 */
#include "gui/filters/add_filter_form.h"

#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <thread>

#include "foundation/net/internet_component.h"
#include "gui/controls/html_label.h"
#include "gui/data_module.h"
#include "gui/filters/filter_header.h"
#include "gui/localization/localization.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/seams/prompter.h"
#include "gui/theme/theme.h"
#include "gui/usage/xperience.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

TfrmAddFilter* gAddFilterForm = nullptr;

// A value label shows fetched text as it is.
QLabel* ValueLabel(const char* name, QWidget* parent) {
  auto* label = NamedLabel(name, {}, parent);
  // Qt's default format guesses, and would render a fetched title that looks like markup as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The body of a 200 answer, fetched on a worker thread; the dialog keeps painting meanwhile but
// takes no input, so no second check can start.
std::string FetchText(const std::string& url) {
  std::string body;
  QEventLoop loop;
  // The worker uses `body` and `loop` by reference, so this function must not return before the
  // thread has ended.
  std::thread worker([&] {
    TVEQInternetComponent internet;
    body = internet.GetUrlContent(url);
    // The quit is queued to the loop's own thread, so it still takes effect if the fetch ends
    // before exec has started; a direct call that early would be lost.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // Joining makes the worker's write to `body` visible here, and a thread destroyed unjoined would
  // end the program.
  worker.join();
  return body;
}

}  // namespace

TfrmAddFilter::TfrmAddFilter(T_& module, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FModule(module) {
  setFixedSize(364, 346);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  FilterUrlEdit = new QLineEdit(this);
  FilterUrlEdit->setObjectName("FilterUrlEdit");
  FilterLabelEdit = new QLineEdit(this);
  FilterLabelEdit->setObjectName("FilterLabelEdit");
  grid->addWidget(NamedLabel("sLabel1", "Filter URL:", this), 0, 0);
  grid->addWidget(FilterUrlEdit, 0, 1);
  grid->addWidget(NamedLabel("sLabel2", "Name:", this), 1, 0);
  grid->addWidget(FilterLabelEdit, 1, 1);
  sButton3 = new QPushButton("Check Filter", this);
  sButton3->setObjectName("sButton3");
  connect(sButton3, &QPushButton::clicked, this, [this] { LoadFilter(); });
  grid->addWidget(sButton3, 2, 1, Qt::AlignRight);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  grid->addWidget(line, 3, 0, 1, 2);

  sLabel7 = ValueLabel("sLabel7", this);
  sLabel8 = ValueLabel("sLabel8", this);
  sLabel9 = new TVeqHtmlLabel(this);
  sLabel9->setObjectName("sLabel9");
  // An empty label could collapse its row, so this one gets the height of a plain value label.
  sLabel9->setMinimumHeight(sLabel7->sizeHint().height());
  sLabel12 = ValueLabel("sLabel12", this);
  sLabel10 = ValueLabel("sLabel10", this);
  sLabel10->setWordWrap(true);
  sLabel10->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The dialog has a fixed size, so a long description is cut off at this height instead of
  // pushing the buttons down.
  sLabel10->setFixedHeight(69);
  // Pairs captions with value widgets in display order. Rows 0 to 3 hold the two edits, the check
  // button and the line, so these take rows 4 to 8.
  const struct {
    const char* name;
    const char* caption;
    QWidget* value;
  } values[] = {{"sLabel3", "Title:", sLabel7},
                {"sLabel4", "Version:", sLabel8},
                {"sLabel5", "Homepage:", sLabel9},
                {"sLabel6", "License:", sLabel12},
                {"sLabel11", "Description:", sLabel10}};
  int row = 4;
  for (const auto& value : values) {
    grid->addWidget(NamedLabel(value.name, value.caption, this), row, 0, Qt::AlignTop);
    grid->addWidget(value.value, row++, 1);
  }
  layout->addLayout(grid);
  layout->addStretch();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  sButton1 = new QPushButton("Add", this);
  sButton1->setObjectName("sButton1");
  connect(sButton1, &QPushButton::clicked, this, [this] {
    // The name is taken over only here; after "Cancel" an edited name is not stored in FFilter.
    FFilter.name = FilterLabelEdit->text().toStdString();
    accept();
  });
  sButton2 = new QPushButton("Cancel", this);
  sButton2->setObjectName("sButton2");
  connect(sButton2, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(sButton1);
  buttons->addWidget(sButton2);
  layout->addLayout(buttons);

  // The captions are looked up by object name, so this follows the creation and naming of the
  // widgets.
  TVEQVclLocalizer::SetScreenPrefix(this, "TfrmAddFilter");
  TVEQVclLocalizer::ApplyCaptions(this, "TfrmAddFilter");
  ApplyLanguage();
  const bool dark = module.Settings.GetDarkTheme();
  ApplyVclStyle(dark);
  ApplyHtmlLabelTheme(*sLabel9, dark);
  // OutputFilter writes to the edits, labels and "Add" button, so the first reset has to wait
  // until they exist. It also leaves "Add" disabled.
  ResetFilter();
  gAddFilterForm = this;
}

TfrmAddFilter::~TfrmAddFilter() {
  if (gAddFilterForm == this) gAddFilterForm = nullptr;
}

TfrmAddFilter* TfrmAddFilter::Instance() { return gAddFilterForm; }

void TfrmAddFilter::ApplyLanguage() {
  setWindowTitle(ToQString(LocalizedText("TfrmAddFilter.IDS_0", "Add Filter")));
}

void TfrmAddFilter::showEvent(QShowEvent* event) {
  // Restoring a minimised dialog is no new showing.
  if (!event->spontaneous()) {
    TXPerience::TrackExperience(FModule.Settings, FModule.Counters().requestsBlocked, "page",
                                "addFilter");
    ResetFilter();
  }
  QDialog::showEvent(event);
}

// The URL edit is left alone, which LoadFilter relies on: it resets first and reads the address
// afterwards.
void TfrmAddFilter::ResetFilter() {
  FFilter = {};
  FLicense.clear();
  OutputFilter(FFilter);
}

void TfrmAddFilter::LoadFilter() {
  // Resetting before the fetch drops the result of an earlier check, so a failed one cannot leave
  // "Add" enabled for the old address.
  ResetFilter();
  const std::string address = FilterUrlEdit->text().toStdString();
  const std::string text = FetchText(address);
  if (text.empty()) {
    Prompter().ShowMessage(
        TMessageKind::mkInformation, "Tessaline",
        LocalizedText("TfrmAddFilter.IDS_1", "No filter found at this address."));
    return;
  }
  // Any non-empty text gets this far. Without a title the name edit shows "Unknown Filter" in the
  // default language, and "Add" then stores that as the name unless the user changes it.
  FFilter.subscriptionUrl = address;
  const TFilterHeader header = ReadFilterHeader(text);
  FFilter.name = header.Title;
  FFilter.homepage = header.Homepage;
  FFilter.description = header.Description;
  FFilter.version = header.Version;
  // The license is kept beside FFilter and OutputFilter reads it from the member, so it has to be
  // set before that call.
  FLicense = header.License;
  OutputFilter(FFilter);
}

// Shows `x` with a placeholder for each empty value. The name appears twice, as the editable name
// and as the title label, and only the edit uses the "Unknown Filter" text.
void TfrmAddFilter::OutputFilter(const TFilterDetails& x) {
  const std::string none = LocalizedText("TfrmAddFilter.IDS_3", "n/a");
  const auto orNone = [&](const std::string& value) {
    return ToQString(value.empty() ? none : value);
  };
  FilterLabelEdit->setText(x.name.empty()
                               ? ToQString(LocalizedText("TfrmAddFilter.IDS_2", "Unknown Filter"))
                               : ToQString(x.name));
  sLabel7->setText(orNone(x.name));
  sLabel8->setText(orNone(x.version));
  sLabel10->setText(orNone(x.description));
  sLabel12->setText(orNone(FLicense));
  // This label takes markup, so a homepage goes through HomepageMarkup while the placeholder is
  // passed as it is.
  sLabel9->SetCaption(x.homepage.empty() ? ToQString(none) : ToQString(HomepageMarkup(x.homepage)));
  sButton1->setEnabled(!x.subscriptionUrl.empty());
}

}  // namespace veq
