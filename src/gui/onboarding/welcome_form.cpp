#include "gui/onboarding/welcome_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/settings/reg_utils.h"
#include "gui/controls/toggle.h"
#include "gui/controls/web_label.h"
#include "gui/data_module.h"
#include "gui/localization/localization.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/main_window/main_hooks.h"
#include "gui/onboarding/loader_form.h"
#include "gui/onboarding/welcome_steps.h"
#include "gui/startup/program.h"
#include "gui/theme/theme.h"

namespace veq {
namespace {

TfrmWelcome* gWelcomeForm = nullptr;

// Without the close button; the second step on adds it.
constexpr Qt::WindowFlags kFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
constexpr Qt::WindowFlags kClosableFlags =
    kFlags | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

struct TStepTexts {
  const char* TitleKey;
  const char* Title;
  const char* SubtitleKey;
  const char* Subtitle;
};

constexpr TStepTexts kSteps[] = {
    {"TfrmWelcome.IDS_2", "Thank you for installing Tessaline!", "TfrmWelcome.IDS_3",
     "Let's get you started! Pick a default skin..."},
    {"TfrmWelcome.IDS_7", "Enable HTTPS Filtering", "TfrmWelcome.IDS_8",
     "This setting allows Tessaline to filter encrypted connections."},
    {"TfrmWelcome.IDS_4", "Tessaline Manager", "TfrmWelcome.IDS_5",
     "Show Tessaline Manager menu on every website you visit. This manager allows you to fine "
     "tune ad blocking on every page."},
    {nullptr, "", nullptr, ""},
};

QString WelcomeText(const char* key, const char* defaultText) {
  return key == nullptr ? QString(defaultText)
                        : QString::fromStdString(LocalizedText(key, defaultText));
}

}  // namespace

TfrmWelcome::TfrmWelcome(T_& module, QWidget* parent) : QWidget(parent, kFlags), FModule(module) {
  setObjectName("frmWelcome");
  TVEQVclLocalizer::SetScreenPrefix(this, "TfrmWelcome");
  setFixedSize(509, 367);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(22, 14, 22, 12);
  Title = new QLabel(this);
  Title->setObjectName("Title");
  QFont titleFont = Title->font();
  titleFont.setPixelSize(18);
  titleFont.setBold(true);
  Title->setFont(titleFont);
  subTitle = new QLabel(this);
  subTitle->setObjectName("subTitle");
  subTitle->setWordWrap(true);
  frmHolder = new QWidget(this);
  frmHolder->setObjectName("frmHolder");
  frmHolder->setFixedSize(465, 244);
  auto* holderLayout = new QVBoxLayout(frmHolder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  auto* buttons = new QHBoxLayout;
  skipAllLabel = new TVeqWebLabel(this);
  skipAllLabel->setObjectName("skipAllLabel");
  skipAllLabel->setText("Skip All");
  skipAllLabel->setVisible(false);
  btnBack = new QPushButton("Back", this);
  btnBack->setObjectName("btnBack");
  btnNext = new QPushButton("Next", this);
  btnNext->setObjectName("btnNext");
  btnNext->setDefault(true);
  buttons->addWidget(skipAllLabel);
  buttons->addStretch();
  buttons->addWidget(btnBack);
  buttons->addWidget(btnNext);
  layout->addWidget(Title);
  layout->addWidget(subTitle);
  layout->addWidget(frmHolder, 1);
  layout->addLayout(buttons);

  connect(btnNext, &QPushButton::clicked, this, [this] { Next(); });
  connect(btnBack, &QPushButton::clicked, this, [this] { changeStep(FStep - 1); });
  skipAllLabel->OnClick = [this] { close(); };
  TVEQVclLocalizer::ApplyCaptions(this, "TfrmWelcome");
  ApplyLanguage();
  ApplyVclStyle(module.Settings.GetDarkTheme());
  MainWindowHooks().ShowSplash = [this](QWidget& owner) { ShowSplash(owner); };
  gWelcomeForm = this;
}

TfrmWelcome::~TfrmWelcome() {
  if (gWelcomeForm == this) gWelcomeForm = nullptr;
  MainWindowHooks().ShowSplash = nullptr;
}

TfrmWelcome* TfrmWelcome::Instance() { return gWelcomeForm; }

void TfrmWelcome::ApplyLanguage() {
  setWindowTitle(QString::fromStdString(LocalizedText("TfrmWelcome.IDS_6", "Welcome!")));
}

void TfrmWelcome::ShowSplash(QWidget& owner) {
  FSplash = std::make_unique<TloaderFrm>(owner, FModule.Settings.GetDarkTheme(), [this] {
    show();
    raise();
  });
  FSplash->show();
}

void TfrmWelcome::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window-flag change shows the window again; the wizard does not start over for it.
  if (FFrame != nullptr) return;
  changeStep(0);
  if (const IRegUtilsPtr registry = OpenProductRegistry(rkUserProduct, false)) {
    registry->setRegSetting("showTutorial", "true");
  }
}

void TfrmWelcome::changeStep(int i) {
  if (i > kLastStep) close();
  const int step = std::clamp(i, 0, kLastStep);
  btnNext->setText(step == kLastStep
                       ? QString::fromStdString(LocalizedText("TfrmWelcome.IDS_0", "Let's go!"))
                       : QString::fromStdString(LocalizedText("TfrmWelcome.IDS_1", "Next")));
  FStep = step;
  btnBack->setVisible(step >= 1);
  if (FFrame != nullptr) {
    SaveHttpsStep();
    delete FFrame;
    FFrame = nullptr;
  }
  switch (step) {
    case 0:
      FFrame = new TframeWelcome(FModule, frmHolder);
      break;
    case 1:
      FFrame = new TfrmHttps(FModule, frmHolder);
      break;
    case 2:
      FFrame = new TfrmOrvaneManager(FModule, frmHolder);
      break;
    default:
      FFrame = new TfrmAllDone(frmHolder);
      break;
  }
  Title->setText(WelcomeText(kSteps[step].TitleKey, kSteps[step].Title));
  subTitle->setText(WelcomeText(kSteps[step].SubtitleKey, kSteps[step].Subtitle));
  frmHolder->layout()->addWidget(FFrame);
  FFrame->show();
  ApplyHtmlLabelsTheme(FFrame, FModule.Settings.GetDarkTheme());
}

void TfrmWelcome::SaveHttpsStep() {
  if (auto* https = dynamic_cast<TfrmHttps*>(FFrame)) {
    FModule.Settings.SetHTTPSFiltering(https->sSlider1->SliderOn());
  }
}

void TfrmWelcome::Next() {
  changeStep(FStep + 1);
  if (FStep >= 2 && !(windowFlags() & Qt::WindowCloseButtonHint)) {
    const bool shown = isVisible();
    setWindowFlags(kClosableFlags);
    if (shown) show();
  }
}

void TfrmWelcome::closeEvent(QCloseEvent* event) {
  FirstRun = false;
  if (IMainView* view = FModule.MainView()) view->OnStateChange();
  event->accept();
}

}  // namespace veq
