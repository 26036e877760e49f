#include "gui/onboarding/welcome_steps.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/controls/html_label.h"
#include "gui/controls/image.h"
#include "gui/controls/toggle.h"
#include "gui/data_module.h"
#include "gui/https/https_agree_form.h"
#include "gui/localization/localization.h"
#include "gui/onboarding/onboarding_pictures.h"
#include "gui/seams/prompter.h"
#include "gui/theme/theme.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

constexpr const char* kAccent = "$00027BF4";

TVeqImage* Picture(const QImage& image, QWidget* parent) {
  auto* picture = new TVeqImage(parent);
  picture->setObjectName("sImage1");
  picture->SetPicture(image);
  picture->setFixedSize(image.deviceIndependentSize().toSize());
  return picture;
}

QToolButton* SkinButton(const char* name, const char* caption, bool dark, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(caption);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setIcon(QIcon(QPixmap::fromImage(ThemePreview(dark, {180, 134}))));
  button->setIconSize({180, 134});
  button->setFixedSize(210, 180);
  return button;
}

// The switch with its label, side by side.
QHBoxLayout* SwitchRow(QLabel* label, TVeqToggle* toggle) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(label);
  row->addSpacing(12);
  toggle->setFixedSize(44, 22);
  row->addWidget(toggle);
  row->addStretch();
  return row;
}

}  // namespace

TframeWelcome::TframeWelcome(T_& module, QWidget* parent) : TVeqFrame("TframeWelcome", parent) {
  setObjectName("frameWelcome");
  auto* layout = new QHBoxLayout(this);
  sSpeedButton1 = SkinButton("sSpeedButton1", "Default", false, this);
  sSpeedButton2 = SkinButton("sSpeedButton2", "Dark", true, this);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  group->addButton(sSpeedButton1);
  group->addButton(sSpeedButton2);
  layout->addStretch();
  layout->addWidget(sSpeedButton1);
  layout->addWidget(sSpeedButton2);
  layout->addStretch();
  TVEQVclLocalizer::ApplyCaptions(this, "TframeWelcome");
  (module.Settings.GetDarkTheme() ? sSpeedButton2 : sSpeedButton1)->setChecked(true);
  connect(sSpeedButton1, &QToolButton::clicked, this,
          [&module] { module.Settings.SetDarkTheme(false); });
  connect(sSpeedButton2, &QToolButton::clicked, this,
          [&module] { module.Settings.SetDarkTheme(true); });
}

TfrmHttps::TfrmHttps(T_& module, QWidget* parent)
    : TVeqFrame("TfrmHttps", parent), FModule(module) {
  setObjectName("frmHttps");
  const bool dark = module.Settings.GetDarkTheme();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Picture(GlyphPicture(0xF023, kAccent, {96, 96}), this), 0, Qt::AlignHCenter);
  shtmLabel = new TVeqHtmlLabel(this);
  shtmLabel->setObjectName("shtmLabel");
  shtmLabel->SetLayout(THtmlLayout::Center);
  shtmLabel->SetCaption(QString::fromStdString(LocalizedText(
      "TfrmHttps.shtmLabel.Caption",
      std::string("Block more Ads by filtering encrypted (https://) connections.<br>Filtering "
                  "HTTPS connections requires installing a root certificate. <a href=\"") +
          kHttpsFilteringArticle + "\">Learn more.</a>")));
  ApplyHtmlLabelTheme(*shtmLabel, dark);
  layout->addWidget(shtmLabel, 1);
  sLabel1 = NamedLabel("sLabel1", "Enable HTTPS protocol", this);
  sSlider1 = new TVeqToggle(this);
  sSlider1->setObjectName("sSlider1");
  ApplyToggleTheme(*sSlider1, dark);
  sSlider1->SetSliderWithoutClick(true);
  layout->addLayout(SwitchRow(sLabel1, sSlider1));
  TVEQVclLocalizer::ApplyCaptions(this, "TfrmHttps");
  sSlider1->OnClick = [this] { SliderClick(); };
}

void TfrmHttps::SliderClick() {
  if (sSlider1->SliderOn()) {
    FModule.Settings.SetHTTPSFiltering(true);
    return;
  }
  const bool yes = Prompter().AskYesNo(
      "Tessaline", LocalizedText("TfrmHttps.IDS_0",
                                 "Disabling HTTPS protocol will prevent Tessaline from working on "
                                 "sites like YouTube, Twitter and others. Are you sure?"));
  if (yes) {
    FModule.Settings.SetHTTPSFiltering(false);
  } else {
    sSlider1->SetSliderWithoutClick(true);
  }
}

TfrmOrvaneManager::TfrmOrvaneManager(T_& module, QWidget* parent)
    : TVeqFrame("TfrmOrvaneManager", parent) {
  setObjectName("frmOrvaneManager");
  const bool dark = module.Settings.GetDarkTheme();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Picture(GlyphPicture(0xF0C9, kAccent, {140, 140}), this), 1, Qt::AlignHCenter);
  sLabel1 = NamedLabel("sLabel1", "Enable Tessaline Manager (recommended)", this);
  sSlider1 = new TVeqToggle(this);
  sSlider1->setObjectName("sSlider1");
  ApplyToggleTheme(*sSlider1, dark);
  layout->addLayout(SwitchRow(sLabel1, sSlider1));
  TVEQVclLocalizer::ApplyCaptions(this, "TfrmOrvaneManager");
  sSlider1->SetSliderWithoutClick(module.Settings.GetOrvaneManager());
  sSlider1->OnClick = [this, &module] { module.Settings.SetOrvaneManager(sSlider1->SliderOn()); };
}

TfrmAllDone::TfrmAllDone(QWidget* parent) : TVeqFrame("TfrmAllDone", parent) {
  setObjectName("frmAllDone");
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(Picture(GlyphPicture(0xF058, "$0047A043", {96, 96}), this), 0,
                    Qt::AlignHCenter);
  auto* title = NamedLabel("sLabel1", "All Done!", this);
  QFont font = title->font();
  font.setPixelSize(20);
  font.setBold(true);
  title->setFont(font);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  layout->addWidget(NamedLabel("sLabel2", "Happy ad-free browsing!", this), 0, Qt::AlignHCenter);
  layout->addStretch();
  TVEQVclLocalizer::ApplyCaptions(this, "TfrmAllDone");
}

}  // namespace veq
