/*
 * Builds the log window and connects its buttons, search box, list and timer to the store and
 * model it owns. Incoming messages arrive through a callback set on the module, are parsed in
 * OnLogMessage and go into the store at once; the list catches up when the timer ticks. A row
 * number in the list is also the index in the store's current view, which is how ShowDetails finds
 * its report. The callbacks capture the window, so the destructor has to take them back.
 */
#include "gui/filter_log/logger_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/records/ipc_records.h"
#include "foundation/records/report_details.h"
#include "foundation/text/json_reader.h"
#include "gui/data_module.h"
#include "gui/filter_log/log_details.h"
#include "gui/filter_log/log_list_model.h"
#include "gui/filter_log/logged_messages.h"
#include "gui/glyphs/glyph_image_list.h"
#include "gui/localization/localization.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/main_window/main_hooks.h"

namespace veq {
namespace {

constexpr int kUpdateInterval = 1000;
constexpr int kImageStart = 0;
constexpr int kImageClear = 2;
constexpr int kDetailsWidth = 340;

TfrmLogger* gLoggerForm = nullptr;

// Red, green and light blue as the glyph lines take them.
constexpr const char* kRed = "$003539E5";
constexpr const char* kGreen = "$0047A043";
constexpr const char* kLightBlue = "$00F7C34F";

// The list becomes a child of `owner`, which deletes it; callers keep a plain pointer. The order
// of `glyphs` sets the image indices.
TVeqGlyphImageList* GlyphList(const QStringList& glyphs, QWidget* owner) {
  auto* list = new TVeqGlyphImageList(16, 16, owner);
  list->setParent(owner);
  list->SetGlyphFontName("FontAwesome");
  list->SetGlyphs(glyphs);
  return list;
}

QIcon Icon(const TVeqGlyphImageList& list, int index) {
  return QIcon(QPixmap::fromImage(list.Image(index)));
}

}  // namespace

TfrmLogger::TfrmLogger(T_& module, QWidget* parent) : QWidget(parent, Qt::Window), FModule(module) {
  setObjectName("frmLogger");
  TVEQVclLocalizer::SetScreenPrefix(this, "TfrmLogger");
  setWindowTitle("Filter Log");
  resize(994, 639);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // rect().center() is half the window's own size, so subtracting it from the screen's middle
    // gives the top left corner that centres the window.
    move(screen->availableGeometry().center() - rect().center());
  }
  const bool dark = module.Settings.GetDarkTheme();
  // The order must match kLogImageBlocked, kLogImageAllowed and kLogImageWhitelisted, as rows
  // refer to these images by index.
  FSmallImages = GlyphList({QString("$F00D,%1").arg(kRed), QString("$F00C,%1").arg(kGreen),
                            QString("$F036,%1,$F00C,%2").arg(kLightBlue, kGreen)},
                           this);
  // Index 0 is for Start, 1 for Stop and 2 for Clear; ApplyStartCaption switches between the first
  // two.
  FHeaderImages = GlyphList({QString("$F04B,%1").arg(kGreen), QString("$F04D,%1").arg(kRed),
                             QString("$F036,%1,$F00D,%2").arg(kLightBlue, kRed)},
                            this);

  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  sBitBtn1 = new QPushButton("Start", this);
  sBitBtn1->setObjectName("sBitBtn1");
  sBitBtn1->setIcon(Icon(*FHeaderImages, kImageStart));
  sBitBtn2 = new QPushButton("Clear", this);
  sBitBtn2->setObjectName("sBitBtn2");
  sBitBtn2->setIcon(Icon(*FHeaderImages, kImageClear));
  SearchBox1 = new QLineEdit(this);
  SearchBox1->setObjectName("SearchBox1");
  SearchBox1->setPlaceholderText(
      QString::fromStdString(LocalizedText("TfrmLogger.SearchBox1.TextHint", "Search URLs")));
  SearchBox1->setClearButtonEnabled(true);
  SearchBox1->setFixedWidth(300);
  head->addWidget(sBitBtn1);
  head->addWidget(sBitBtn2);
  head->addStretch();
  head->addWidget(SearchBox1);
  layout->addLayout(head);

  FModel = std::make_unique<TLogListModel>(FSmallImages);
  // The store keeps a reference to the model, so the model is made first; the members' order also
  // destroys the store before it.
  FStore = std::make_unique<TLoggedMessages>(*FModel);
  sSplitter1 = new QSplitter(this);
  sSplitter1->setObjectName("sSplitter1");
  ac = new QTreeView(sSplitter1);
  ac->setObjectName("ac");
  ac->setModel(FModel.get());
  ac->setRootIsDecorated(false);
  ac->setUniformRowHeights(true);
  ac->setSelectionBehavior(QAbstractItemView::SelectRows);
  ac->setSelectionMode(QAbstractItemView::SingleSelection);
  ac->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ac->setIconSize(QSize(16, 16));
  // One width per model column: the loop runs to colCount, so a new column needs an entry here or
  // the read goes past the array.
  const int widths[] = {400, 50, 50, 150};
  for (int column = 0; column < TLogListModel::colCount; ++column) {
    ac->setColumnWidth(column, widths[column]);
  }
  props = new TLogDetails(dark, sSplitter1);
  props->setObjectName("props");
  props->hide();
  sSplitter1->setStretchFactor(0, 1);
  layout->addWidget(sSplitter1, 1);

  FTimer.setInterval(kUpdateInterval);
  connect(&FTimer, &QTimer::timeout, this, [this] { UpdateLogs(); });
  connect(sBitBtn1, &QPushButton::clicked, this, [this] { ToggleLogging(); });
  connect(sBitBtn2, &QPushButton::clicked, this, [this] { ClearLogs(); });
  // The search runs on Enter rather than on each keystroke, as a changed term scans every stored
  // URL and rebuilds the list.
  connect(SearchBox1, &QLineEdit::returnPressed, this, [this] { Search(); });
  // The clear button empties the box: every entry is listed again.
  connect(SearchBox1, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.isEmpty()) Search();
  });
  // A click on the row that is already current changes no row, so it needs its own signal to bring
  // hidden details back. The other connection covers moves by keyboard.
  connect(ac, &QTreeView::clicked, this, [this] { ShowDetails(); });
  // setModel gives the view a new selection model, so this connection has to come after it.
  connect(ac->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { ShowDetails(); });

  TVEQVclLocalizer::ApplyCaptions(this, "TfrmLogger");
  // Runs after the general captions so that the start button ends up with the text for its current
  // state.
  ApplyStartCaption();
  FModule.OnLogMessage = [this](const std::string& command, const std::string& data) {
    OnLogMessage(command, data);
  };
  MainWindowHooks().ShowFilterLog = [this] {
    show();
    raise();
    activateWindow();
  };
  gLoggerForm = this;
}

TfrmLogger::~TfrmLogger() {
  if (gLoggerForm == this) gLoggerForm = nullptr;
  FModule.OnLogMessage = nullptr;
  MainWindowHooks().ShowFilterLog = nullptr;
  // The model is a member and is destroyed before the child widgets are, so the view has to let go
  // of it first. The images the model points to are children of the window and outlive it.
  ac->setModel(nullptr);
}

TfrmLogger* TfrmLogger::Instance() { return gLoggerForm; }

void TfrmLogger::OnLogMessage(const std::string& command, const std::string& data) {
  if (command != "Log") return;
  TReportDetails report;
  try {
    FromJson(ReadJson<nlohmann::json>(data, false), report);
  } catch (const std::exception&) {
    // What was read so far is kept.
  }
  FStore->Add(std::move(report));
}

void TfrmLogger::ToggleLogging() {
  // The command carries the new state and goes out before FLogging flips; if sending throws, the
  // flag, timer and caption keep their old state.
  FModule.IPCClient.SendTypedCommand("SetLogging", TSetLogging::Create(!FLogging));
  FLogging = !FLogging;
  if (FLogging) {
    FTimer.start();
  } else {
    FTimer.stop();
  }
  ApplyStartCaption();
}

void TfrmLogger::ApplyStartCaption() {
  sBitBtn1->setText(QString::fromStdString(FLogging ? LocalizedText("TfrmLogger.IDS_49", "Stop")
                                                    : LocalizedText("TfrmLogger.IDS_50", "Start")));
  sBitBtn1->setIcon(Icon(*FHeaderImages, FLogging ? 1 : 0));
}

void TfrmLogger::ClearLogs() {
  FStore->ClearData();
  props->hide();
}

void TfrmLogger::Search() {
  // An empty box sets the empty term, which lists every entry. An unchanged term leaves the list
  // as it is, but the details are still hidden.
  FStore->SetSearchTerm(SearchBox1->text().toStdString());
  props->hide();
}

void TfrmLogger::UpdateLogs() { FStore->PopulateList(); }

void TfrmLogger::ShowDetails() {
  const QModelIndex current = ac->currentIndex();
  if (!current.isValid()) {
    props->hide();
    return;
  }
  TReportDetails report;
  // Get copies the report, so the details are filled without holding the store's lock.
  if (!FStore->Get(current.row(), report)) return;
  props->ShowReport(report, FModule.FilterManager);
  // The sizes are set only when the pane reappears, so a splitter position the user dragged
  // survives moving from row to row.
  if (props->isHidden()) {
    props->show();
    const int total = std::max(sSplitter1->width(), width());
    // A 994 px window gives 654 for the list and 340 for the details; QSplitter scales the two to
    // the width it really has.
    sSplitter1->setSizes({total - kDetailsWidth, kDetailsWidth});
  }
}

void TfrmLogger::closeEvent(QCloseEvent* event) {
  // Closing only hides the window, so logging is stopped here; the stored entries stay and are
  // there when it is shown again.
  if (FLogging) ToggleLogging();
  event->accept();
}

}  // namespace veq
