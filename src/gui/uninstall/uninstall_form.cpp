/*
 * Asks for a reason, comments and an optional e-mail address, and posts them as one form body. The
 * constructor builds the widgets, sets the language, fills the reason list and only then connects
 * the signals. Sending goes from the button through SendFeedback, which checks the input and
 * decides whether there is anything to post, to Post, which reads the same widgets again and makes
 * the request. The options can replace the server, the posting component and the usage events.
 */
#include "gui/uninstall/uninstall_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/net/internet_component.h"
#include "foundation/text/string_utils.h"
#include "gui/data_module.h"
#include "gui/localization/localization.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/seams/prompter.h"
#include "gui/theme/theme.h"
#include "gui/uninstall/uninstall_feedback.h"
#include "gui/usage/xperience.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

struct TReason {
  const char* Key;
  const char* Text;
};

// The list box is filled in this order, and kCantStart and kCrashes are positions in it: 0 is the
// first entry and 5 is "Crashes, errors". Inserting or moving an entry means adjusting both
// constants. The numbers inside the keys have gaps and are not positions.
constexpr TReason kReasons[] = {
    {"TfrmUninstall.IDS_0", "Can't start the program (What happens?)"},
    {"TfrmUninstall.IDS_1", "Expensive"},
    {"TfrmUninstall.IDS_6", "Complex"},
    {"TfrmUninstall.IDS_7", "Hard to use"},
    {"TfrmUninstall.IDS_8", "Missing features (Which?)"},
    {"TfrmUninstall.IDS_10", "Crashes, errors (What happened?)"},
    {"TfrmUninstall.IDS_11", "Other (Please describe)"},
};
constexpr int kCantStart = 0;
constexpr int kCrashes = 5;

// Both the initial text of the reason box and the test in SendFeedback come from here, so an
// untouched box is recognised in whatever language is set.
std::string Placeholder() {
  return LocalizedText("TfrmUninstall.IDS_5", "(Please type in or select)");
}

QLabel* WrappedLabel(const char* name, const char* text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

std::string Trimmed(const QString& text) {
  return std::string(TStringUtils::Trim(text.toStdString()));
}

}  // namespace

// The widgets are created with a parent, so Qt deletes them with the dialog and the raw pointers
// in the class own nothing. The order at the end matters: the language is set before the title,
// the reasons and the placeholder are looked up, and the signals are connected last.
TfrmUninstall::TfrmUninstall(T_& module, TUninstallOptions options, QWidget* parent)
    : QDialog(parent), FModule(module), FOptions(std::move(options)) {
  setObjectName("frmUninstall");
  TVEQVclLocalizer::SetScreenPrefix(this, "TfrmUninstall");
  setFixedSize(460, 520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 18, 24, 12);
  auto* sorry = WrappedLabel("sLabel1", "We are sorry to see you go!", this);
  QFont big = sorry->font();
  big.setPixelSize(18);
  big.setBold(true);
  sorry->setFont(big);
  layout->addWidget(sorry);
  layout->addWidget(WrappedLabel(
      "sLabel3", "How do you think we can make Tessaline better? We would love to hear from you!",
      this));
  layout->addSpacing(8);
  layout->addWidget(WrappedLabel("sLabel2", "The main issue", this));
  sComboBox1 = new QComboBox(this);
  sComboBox1->setObjectName("sComboBox1");
  sComboBox1->setEditable(true);
  // Without this, pressing Enter on a typed reason would add it to the list, which holds only the
  // entries of kReasons.
  sComboBox1->setInsertPolicy(QComboBox::NoInsert);
  layout->addWidget(sComboBox1);
  crashData = new QWidget(this);
  crashData->setObjectName("crashData");
  auto* crashRow = new QHBoxLayout(crashData);
  crashRow->setContentsMargins(0, 0, 0, 0);
  anonymousCrashData = new QCheckBox(
      "Send anonymous information about crashes, installed apps and running processes - it will "
      "help us reproduce the issue",
      crashData);
  anonymousCrashData->setObjectName("anonymousCrashData");
  crashRow->addWidget(anonymousCrashData, 0, Qt::AlignTop);
  crashText = new QLabel(crashData);
  crashText->setWordWrap(true);
  crashRow->addWidget(crashText, 1);
  // Hidden until ReasonChanged finds one of the two crash reasons in the box.
  crashData->setVisible(false);
  layout->addWidget(crashData);
  layout->addWidget(WrappedLabel("sLabel4", "Comments", this));
  sMemo1 = new QPlainTextEdit(this);
  sMemo1->setObjectName("sMemo1");
  layout->addWidget(sMemo1, 1);
  layout->addWidget(WrappedLabel("sLabel5", "Your email address", this));
  sEdit1 = new QLineEdit(this);
  sEdit1->setObjectName("sEdit1");
  layout->addWidget(sEdit1);
  auto* note = WrappedLabel("sLabel6",
                            "Your email address is optional, but providing it allows us to respond "
                            "- perhaps with a solution to your issue.",
                            this);
  note->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(note);
  auto* buttons = new QHBoxLayout;
  sButton1 = new QPushButton("Send Feedback", this);
  sButton1->setObjectName("sButton1");
  sButton1->setDefault(true);
  sButton2 = new QPushButton("Cancel", this);
  sButton2->setObjectName("sButton2");
  buttons->addStretch();
  buttons->addWidget(sButton1);
  buttons->addWidget(sButton2);
  layout->addLayout(buttons);
  footer = new QLabel(this);
  footer->setObjectName("footer");
  footer->setAlignment(Qt::AlignCenter);
  footer->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(footer);

  TVEQVclLocalizer::ApplyCaptions(this, "TfrmUninstall");
  // The box's caption is long: the label beside it shows it wrapped.
  crashText->setText(anonymousCrashData->text());
  anonymousCrashData->setText({});
  // An existing localization is kept and only switched to the configured language; one is created
  // here when the form runs without it.
  if (Localization() == nullptr) {
    SetLocalization(std::make_unique<TVEQLocalization>(Paths().DataDir + "locale/"));
  }
  Localization()->SetLanguage(FModule.Settings.GetLanguage());
  // Reported as soon as the form is built, so the event is sent even when the user then cancels.
  Track("program", "uninstall");
  footer->setText(QString::fromStdString(MakerNoticeLine()));
  ApplyLanguage();
  for (const TReason& reason : kReasons)
    sComboBox1->addItem(LocalizedQString(reason.Key, reason.Text));
  // Adding the first item to an empty combo box selects it. Clearing the index keeps "Can't start
  // the program" from being the default answer, and the placeholder is then shown as edit text,
  // not as an item.
  sComboBox1->setCurrentIndex(-1);
  sComboBox1->setEditText(QString::fromStdString(Placeholder()));

  // Connected after the list is filled, so that the changes made above do not run ReasonChanged.
  connect(sComboBox1, &QComboBox::currentTextChanged, this, [this] { ReasonChanged(); });
  connect(sButton1, &QPushButton::clicked, this, [this] { SendFeedback(); });
  connect(sButton2, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmUninstall::~TfrmUninstall() = default;

void TfrmUninstall::ApplyLanguage() {
  setWindowTitle(LocalizedQString("TfrmUninstall.IDS_2", "Uninstalling..."));
}

void TfrmUninstall::Track(const std::string& category, const std::string& action) const {
  if (FOptions.Track) {
    FOptions.Track(category, action);
  } else {
    TXPerience::TrackExperience(FModule.Settings, FModule.Settings.GetRequestsBlocked(), category,
                                action);
  }
}

// Compares the text and not the current index, because the box is editable: typing over a picked
// reason leaves the crash reasons as soon as the text differs from the item, while typing the
// exact wording counts as picking it.
void TfrmUninstall::ReasonChanged() {
  const QString text = sComboBox1->currentText();
  crashData->setVisible(text == sComboBox1->itemText(kCantStart) ||
                        text == sComboBox1->itemText(kCrashes));
}

// Leaves the form open only on the early return for a bad address; every other path that ends
// normally, including a caught exception, reaches accept.
void TfrmUninstall::SendFeedback() {
  try {
    const std::string email = Trimmed(sEdit1->text());
    sEdit1->setText(QString::fromStdString(email));
    if (!email.empty() && !IsValidEmail(email)) {
      Prompter().ShowMessage(TMessageKind::mkWarning,
                             LocalizedText("TfrmUninstall.IDS_4", "Oops..."),
                             LocalizedText("TfrmUninstall.IDS_3", "Invalid e-mail address."));
      return;
    }
    const std::string reason = Trimmed(sComboBox1->currentText());
    // Something is posted when a reason other than the placeholder was given or when the comments
    // hold more than white space. With neither, the form closes without a request.
    if ((!reason.empty() && reason != Placeholder()) || !Trimmed(sMemo1->toPlainText()).empty()) {
      Post();
    }
  } catch (const std::exception&) {
    // Whatever failed, the form closes.
  }
  accept();
}

void TfrmUninstall::Post() {
  // Disabled first, so that a second click cannot start another post while this one is under way.
  sButton1->setEnabled(false);
  Track("program", "feedback");
  // A ticked crash-data box sends nothing more: there is no report to send on this system.
  const TFeedback feedback{sComboBox1->currentText().toStdString(),
                           sMemo1->toPlainText().toStdString(), sEdit1->text().toStdString()};
  const std::string body =
      BuildFeedbackBody(feedback, TFileUtils::GetBuildInfoAsString(), GetClientId());
  // Declared outside the branch so that the form's own component lives until the post is finished.
  // A component passed in the options stays the caller's and is not deleted here.
  std::unique_ptr<TVEQInternetComponent> own;
  TVEQInternetComponent* internet = FOptions.Internet;
  if (internet == nullptr) {
    own = std::make_unique<TVEQInternetComponent>();
    internet = own.get();
  }
  // The outcome is not looked at: the form closes the same way whether or not the post got
  // through.
  internet->WebPostData(FOptions.Server, kFeedbackResource, body, kFeedbackPage);
}

void ShowUninstallFeedback(T_& module) {
  // The style is set before the form is created, so its widgets are built with the right look.
  // exec returns only when the form is closed, and the form is then destroyed with this scope.
  ApplyVclStyle(module.Settings.GetDarkTheme());
  TfrmUninstall form(module);
  form.exec();
}

}  // namespace veq
