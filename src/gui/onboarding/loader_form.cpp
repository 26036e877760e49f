#include "gui/onboarding/loader_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "gui/controls/image.h"
#include "gui/effects/form_blur.h"
#include "gui/glyphs/glyph_image_list.h"
#include "gui/localization/localization.h"
#include "gui/localization/vcl_localizer.h"

namespace veq {
namespace {

constexpr int kTickMs = 100;
constexpr int kLastTick = 100;

TloaderFrm* gLoaderForm = nullptr;

std::string StepText(int counter) {
  if (counter < 20) return LocalizedText("TloaderFrm.IDS_4", "Initializing...");
  if (counter < 40) return LocalizedText("TloaderFrm.IDS_3", "Enabling services...");
  if (counter < 60) return LocalizedText("TloaderFrm.IDS_2", "Checking filters...");
  if (counter < 80) return LocalizedText("TloaderFrm.IDS_1", "Checking for updates...");
  return LocalizedText("TloaderFrm.IDS_0", "Finalizing setup...");
}

}  // namespace

TloaderFrm::TloaderFrm(QWidget& owner, bool dark, std::function<void()> showWizard)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint),
      FOwner(&owner),
      FShowWizard(std::move(showWizard)) {
  setObjectName("loaderFrm");
  TVEQVclLocalizer::SetScreenPrefix(this, "TloaderFrm");
  setFixedSize(303, 177);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  // The header: the title bar's shield, white on the dark theme, orange on the light one.
  auto* headers = new TVeqGlyphImageList(48, 48, this);
  headers->setParent(this);
  headers->SetGlyphFontName("FontAwesome");
  headers->SetGlyphs({"$F132,$00F5EEE6", "$F132,$00027BF4"});
  sImage1 = new TVeqImage(this);
  sImage1->setObjectName("sImage1");
  sImage1->setFixedHeight(56);
  sImage1->SetImages(headers);
  sImage1->SetImageIndex(dark ? 0 : 1);
  sProgressBar1 = new QProgressBar(this);
  sProgressBar1->setObjectName("sProgressBar1");
  sProgressBar1->setRange(0, 100);
  sProgressBar1->setTextVisible(false);
  sLabel1 = new QLabel(this);
  sLabel1->setObjectName("sLabel1");
  sLabel1->setAlignment(Qt::AlignCenter);
  layout->addWidget(sImage1);
  layout->addStretch();
  layout->addWidget(sProgressBar1);
  layout->addWidget(sLabel1);
  TVEQVclLocalizer::ApplyCaptions(this, "TloaderFrm");
  sLabel1->clear();
  ApplyLanguage();
  Timer1.setInterval(kTickMs);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  gLoaderForm = this;
}

TloaderFrm::~TloaderFrm() {
  if (gLoaderForm == this) gLoaderForm = nullptr;
}

TloaderFrm* TloaderFrm::Instance() { return gLoaderForm; }

void TloaderFrm::ApplyLanguage() {
  setWindowTitle(QString::fromStdString(LocalizedText("TloaderFrm.IDS_0", "Finalizing setup...")));
}

void TloaderFrm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FOwner) move(FOwner->geometry().center() - rect().center());
  FCounter = 0;
  sProgressBar1->setValue(0);
  sLabel1->clear();
  Timer1.start();
}

void TloaderFrm::Timer1Timer() {
  ++FCounter;
  if (FCounter < kLastTick) {
    sProgressBar1->setValue(FCounter);
    sLabel1->setText(QString::fromStdString(StepText(FCounter)));
    return;
  }
  Timer1.stop();
  RemoveFormBlur();
  if (FOwner) FOwner->setEnabled(true);
  sLabel1->clear();
  close();
  if (FShowWizard) FShowWizard();
}

}  // namespace veq
