/*
 * Builds settings frames out of Qt widgets and ties them to TSettingsComponent. The frames with
 * stored choices follow one order: make and name the controls, apply the translated captions, fill
 * in the stored values, and only then connect the handlers, so that opening a page writes nothing
 * back. After that a user's change runs a handler that calls the matching setter. The proxy frame
 * keeps typed text in its edits until SetSettings copies it over, and the progress frame shows
 * what the module reports whenever Refresh is called. Settings and module are held by reference
 * and must outlive the frames.
 */
#include "gui/settings/option_frames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/files/file_utils.h"
#include "foundation/settings/settings_component.h"
#include "foundation/text/text_case.h"
#include "gui/controls/html_label.h"
#include "gui/controls/web_label.h"
#include "gui/data_module.h"
#include "gui/glyphs/color_text.h"
#include "gui/https/roots_progress.h"
#include "gui/localization/languages.h"
#include "gui/localization/localization.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/main_window/site_links.h"
#include "gui/text_format.h"
#include "gui/theme/theme.h"
#include "gui/usage/xperience.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

// Every direct child but panels and buttons, which keep their own state.
void SetPanelControlsEnabled(QWidget* panel, bool state) {
  for (QObject* child : panel->children()) {
    // children() lists layouts as well as widgets; for those the cast gives null and the loop
    // passes on. Grandchildren are not reached, so a nested panel needs a call of its own.
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr || qobject_cast<QPushButton*>(widget) != nullptr) continue;
    // The exact class is compared, since a cast to QWidget would match a label or an edit too.
    // Given customProxyPanel, this skips customProxyUserPanel and leaves its fields to a separate
    // call.
    if (widget->metaObject() == &QWidget::staticMetaObject) continue;  // a panel
    widget->setEnabled(state);
  }
}

}  // namespace

TframeUpdates::TframeUpdates(QWidget* owner, TSettingsComponent& settings)
    : TVeqFrame("TframeUpdates", owner),
      programUpdatePeriod(new QComboBox(this)),
      filterUpdatePeriod(new QComboBox(this)) {
  // The equal minimum and maximum height mark this as a row of fixed size for
  // TfrmSettings::PlaceRow, which would otherwise let it fill the page.
  setFixedHeight(90);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(32, 10, 10, 10);
  grid->addWidget(NamedLabel("sLabel14", "Program update check period", this), 0, 0);
  grid->addWidget(programUpdatePeriod, 0, 1);
  grid->addWidget(NamedLabel("sLabel3", "Filters update check period", this), 1, 0);
  grid->addWidget(filterUpdatePeriod, 1, 1);
  grid->setColumnStretch(2, 1);
  programUpdatePeriod->setObjectName("programUpdatePeriod");
  filterUpdatePeriod->setObjectName("filterUpdatePeriod");
  TVEQVclLocalizer::ApplyCaptions(this, "TframeUpdates");

  // Both lists share these texts, and a text's position is the number that is stored: choosing
  // Weekly stores 1.
  const QStringList periods = {ToQString(LocalizedText("TframeUpdates.IDS_0", "Daily")),
                               ToQString(LocalizedText("TframeUpdates.IDS_1", "Weekly")),
                               ToQString(LocalizedText("TframeUpdates.IDS_2", "Monthly")),
                               ToQString(LocalizedText("TframeUpdates.IDS_3", "Never"))};
  for (QComboBox* list : {programUpdatePeriod, filterUpdatePeriod}) {
    list->setFixedWidth(97);
    list->addItems(periods);
    // addItems on an empty list selects the first item, which would pass for a stored Daily; -1
    // clears that before the stored value is applied.
    list->setCurrentIndex(-1);
  }
  // An index outside the list selects nothing.
  filterUpdatePeriod->setCurrentIndex(settings.GetFilterUpdateInterval());
  programUpdatePeriod->setCurrentIndex(settings.GetProgramUpdateInterval());
  // Connected after the indexes are set, so showing the stored values does not write them again.
  // With `this` as context the connections end with the frame.
  connect(filterUpdatePeriod, &QComboBox::currentIndexChanged, this,
          [&settings](int index) { settings.SetFilterUpdateInterval(index); });
  connect(programUpdatePeriod, &QComboBox::currentIndexChanged, this,
          [&settings](int index) { settings.SetProgramUpdateInterval(index); });
}

// The three radio buttons share the frame as parent, which is what makes Qt treat them as one
// exclusive group. The header declares customProxyPanel and customProxyUserPanel ahead of the
// controls that take them as parent; members are initialised in that order, so moving them would
// pass on pointers not yet set.
TframeProxySettings::TframeProxySettings(QWidget* owner, TSettingsComponent& settings)
    : TVeqFrame("TframeProxySettings", owner),
      radioSystem(new QRadioButton("Use system settings", this)),
      radioDirect(new QRadioButton("Direct Internet connection", this)),
      radioProxy(new QRadioButton("Custom proxy settings", this)),
      customProxyPanel(new QWidget(this)),
      editIP(new QLineEdit(customProxyPanel)),
      editPort(new QLineEdit("8080", customProxyPanel)),
      sCheckBox1(new QCheckBox("I use Username and Password to authenticate:", customProxyPanel)),
      customProxyUserPanel(new QWidget(customProxyPanel)),
      editUser(new QLineEdit(customProxyUserPanel)),
      editPass(new QLineEdit(customProxyUserPanel)),
      sButton1(new QPushButton("Apply", customProxyPanel)),
      FSettings(settings) {
  radioSystem->setObjectName("radioSystem");
  radioDirect->setObjectName("radioDirect");
  radioProxy->setObjectName("radioProxy");
  customProxyPanel->setObjectName("customProxyPanel");
  editIP->setObjectName("editIP");
  editPort->setObjectName("editPort");
  // The validator tests the whole text, so only digits can be typed; an empty edit passes too. The
  // port is kept and stored as text.
  editPort->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), editPort));
  sCheckBox1->setObjectName("sCheckBox1");
  customProxyUserPanel->setObjectName("customProxyUserPanel");
  editUser->setObjectName("editUser");
  editPass->setObjectName("editPass");
  editPass->setEchoMode(QLineEdit::Password);
  sButton1->setObjectName("sButton1");
  sButton1->setEnabled(false);
  // The fallback for a stored type outside 0 to 2, which the switch below leaves alone.
  radioSystem->setChecked(true);

  auto* user = new QGridLayout(customProxyUserPanel);
  user->setContentsMargins(0, 0, 0, 0);
  user->addWidget(NamedLabel("sLabel7", "Username:", customProxyUserPanel), 0, 0);
  user->addWidget(editUser, 0, 1);
  user->addWidget(NamedLabel("sLabel6", "Password:", customProxyUserPanel), 1, 0);
  user->addWidget(editPass, 1, 1);
  auto* custom = new QGridLayout(customProxyPanel);
  custom->setContentsMargins(24, 0, 0, 0);
  custom->addWidget(NamedLabel("sLabel4", "IP:", customProxyPanel), 0, 0);
  custom->addWidget(editIP, 0, 1);
  custom->addWidget(NamedLabel("sLabel5", "Port:", customProxyPanel), 0, 2);
  custom->addWidget(editPort, 0, 3);
  custom->addWidget(sCheckBox1, 1, 0, 1, 4);
  custom->addWidget(customProxyUserPanel, 2, 0, 1, 4);
  custom->addWidget(sButton1, 3, 3);
  editPort->setFixedWidth(70);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(32, 10, 32, 10);
  const auto explained = [&](QRadioButton* radio, const char* name, const char* text) {
    page->addWidget(radio);
    QLabel* label = NamedLabel(name, text, this);
    label->setWordWrap(true);
    label->setContentsMargins(24, 0, 0, 6);
    page->addWidget(label);
  };
  explained(radioSystem, "sLabel2",
            "Tessaline will detect your default system proxy settings and apply them");
  explained(radioDirect, "sLabel1",
            "Don't use proxy or system settings, connect to Internet directly");
  explained(radioProxy, "sLabel3", "Enter proxy settings:");
  page->addWidget(customProxyPanel);
  page->addStretch();
  TVEQVclLocalizer::ApplyCaptions(this, "TframeProxySettings");

  // Filled before any handler is attached: building writes nothing.
  editIP->setText(ToQString(settings.GetProxyHost()));
  editPort->setText(ToQString(settings.GetProxyPort()));
  editUser->setText(ToQString(settings.GetProxyUser()));
  editPass->setText(ToQString(settings.GetProxyPass()));
  // Derived from the stored credentials, and needs both. A stored name with an empty password
  // leaves the box clear and the name edit greyed.
  sCheckBox1->setChecked(!settings.GetProxyUser().empty() && !settings.GetProxyPass().empty());
  switch (settings.GetProxyType()) {
    case 0:
      radioSystem->setChecked(true);
      break;
    case 1:
      radioDirect->setChecked(true);
      break;
    case 2:
      radioProxy->setChecked(true);
      break;
    default:
      break;  // the designed choice stays
  }
  // Null as sender: greys the controls to fit the stored choice without writing it back.
  SelectionsChange(nullptr);

  // clicked is emitted for the user's press, not for setChecked or for the radio button that loses
  // its mark, so changing from system to direct runs the handler once. toggled would run it for
  // both buttons.
  for (QAbstractButton* button :
       std::initializer_list<QAbstractButton*>{radioSystem, radioDirect, radioProxy, sCheckBox1}) {
    connect(button, &QAbstractButton::clicked, this, [this, button] { SelectionsChange(button); });
  }
  for (QLineEdit* edit : {editIP, editPort, editUser, editPass}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { sButton1->setEnabled(true); });
  }
  connect(sButton1, &QPushButton::clicked, this, [this] {
    sButton1->setEnabled(false);
    SetSettings();
  });
}

// The first call sets the host, port, their labels and the check box, and passes over the inner
// panel and Apply; the second sets the name and password, which need the custom choice and a
// ticked box. With the custom choice and a clear box, host and port can be edited and the
// credentials stay grey.
void TframeProxySettings::SelectionsChange(QObject* sender) {
  const bool custom = radioProxy->isChecked();
  SetPanelControlsEnabled(customProxyPanel, custom);
  SetPanelControlsEnabled(customProxyUserPanel, custom && sCheckBox1->isChecked());
  sButton1->setEnabled(custom && !editIP->text().isEmpty());
  // The write takes in the whole choice: a click on the custom radio button or the check box also
  // stores the host and port as they stand in the edits, without waiting for Apply.
  if (sender != nullptr) SetSettings();
}

// Writes by the checked radio button. System and direct touch the type alone, so a stored host,
// port and credentials are still there when the user comes back to the custom choice.
void TframeProxySettings::SetSettings() {
  if (radioSystem->isChecked()) {
    FSettings.SetProxyType(0);
  } else if (radioDirect->isChecked()) {
    FSettings.SetProxyType(1);
  } else if (radioProxy->isChecked()) {
    FSettings.SetProxyType(2);
    FSettings.SetProxyHost(editIP->text().toStdString());
    FSettings.SetProxyPort(editPort->text().toStdString());
    // A clear box stores empty credentials, while the edits keep their text; ticking the box again
    // on the same page stores that text once more.
    const bool credentials = sCheckBox1->isChecked();
    FSettings.SetProxyUser(credentials ? editUser->text().toStdString() : "");
    FSettings.SetProxyPass(credentials ? editPass->text().toStdString() : "");
  }
}

TframeProxyAddress::TframeProxyAddress(QWidget* owner, const std::vector<std::string>& addresses,
                                       bool settingsBelow)
    : TVeqFrame("TframeProxyAddress", owner), addressLabel(new QLabel(this)) {
  std::string list;
  // The separator goes in front of every address but the first: a and b become "a, b".
  for (const std::string& address : addresses) list += (list.empty() ? "" : ", ") + address;
  addressLabel->setObjectName("addressLabel");
  // Plain text keeps the line breaks of the message, and shows an address as it is, with nothing
  // read as markup.
  addressLabel->setTextFormat(Qt::PlainText);
  addressLabel->setWordWrap(true);
  addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  std::string text =
      list.empty()
          ? LocalizedText("TframeProxyAddress.Unknown",
                          "Tessaline's proxy address shows here once the filtering service has "
                          "started.")
          : FormatText(LocalizedText("TframeProxyAddress.Addresses",
                                     "Tessaline's proxy, for your browsers and other programs:\n"
                                     "%s\nA program set to use it is filtered."),
                       {list});
  // Left out while no address is known, as there is then nothing to tell the settings below apart
  // from.
  if (settingsBelow && !list.empty()) {
    text += " " + LocalizedText("TframeProxyAddress.SettingsBelow",
                                "The settings below are the proxy Tessaline itself connects "
                                "through.");
  }
  addressLabel->setText(ToQString(text));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(32, 10, 32, 10);
  page->addWidget(addressLabel);
  page->addStretch();  // at the top of the page, whatever follows or not
}

TframeRootsProgress::TframeRootsProgress(QWidget* owner, const T_& module, bool dark)
    : TVeqFrame("TframeRootsProgress", owner),
      progressBar(NewRootsProgressBar(this)),
      progressLabel(new QLabel(this)),
      FModule(module) {
  progressBar->setObjectName("progressBar");
  progressLabel->setObjectName("progressLabel");
  progressLabel->setTextFormat(Qt::PlainText);
  progressLabel->setWordWrap(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(32, 0, 32, 6);
  row->addWidget(progressBar, 0, Qt::AlignVCenter);
  row->addWidget(progressLabel, 1);
  Refresh(dark);
}

// Also called from the constructor, when the frame is not on screen yet: isVisibleTo(this) asks
// whether a child would show once the frame does, where isVisible would be false and give height
// 0. At height 0 the row stays in the page's layout and grows to 44 when a later call has
// something to show.
void TframeRootsProgress::Refresh(bool dark) {
  ShowRootsProgress(FModule.ServiceInfo(), dark, *progressBar, *progressLabel);
  // No empty row under the switch when there is nothing to say; room for two lines when there is.
  setFixedHeight(progressBar->isVisibleTo(this) || progressLabel->isVisibleTo(this) ? 44 : 0);
}

TframeLanguage::TframeLanguage(QWidget* owner, TSettingsComponent& settings,
                               std::function<void()> onLanguageChange)
    : TVeqFrame("TframeLanguage", owner), languageCombo(new QComboBox(this)) {
  setFixedHeight(58);
  languageCombo->setObjectName("languageCombo");
  languageCombo->setFixedWidth(150);
  languageCombo->setFocusPolicy(Qt::ClickFocus);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(32, 10, 10, 10);
  row->addWidget(NamedLabel("sLabel1", "Language", this));
  row->addSpacing(20);
  row->addWidget(languageCombo);
  row->addStretch();
  TVEQVclLocalizer::ApplyCaptions(this, "TframeLanguage");

  std::vector<std::string> names = TVEQLanguages::GetSupportedNames();
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return AsciiLowerCase(a) < AsciiLowerCase(b);
  });
  for (const std::string& name : names) languageCombo->addItem(ToQString(name));
  // Stays for a stored name that is empty or not in the list; nothing is written for it.
  languageCombo->setCurrentIndex(0);
  const std::string stored = AsciiLowerCase(settings.GetLanguage());
  for (int i = 0; i < languageCombo->count(); ++i) {
    if (AsciiLowerCase(languageCombo->itemText(i).toStdString()) == stored) {
      languageCombo->setCurrentIndex(i);
      break;
    }
  }
  connect(languageCombo, &QComboBox::currentIndexChanged, this,
          [this, &settings, onLanguageChange = std::move(onLanguageChange)] {
            // Stored before the callback, because TfrmSettings::WMLanguageChange reads the
            // language back from the settings.
            settings.SetLanguage(languageCombo->currentText().toStdString());
            if (onLanguageChange) onLanguageChange();
          });
}

TframeAbout::TframeAbout(QWidget* owner, TSettingsComponent& settings)
    : TVeqFrame("TframeAbout", owner),
      sLabel2(NamedLabel("sLabel2", "", this)),
      linkHomepage(new TVeqWebLabel(this)),
      linkMail(new TVeqWebLabel(this)),
      sHTMLLabel1(new TVeqHtmlLabel(this)),
      textCopyright1(NamedLabel("textCopyright1", "", this)) {
  const bool dark = settings.GetDarkTheme();
  const TThemePalette palette = GetThemePalette(dark);
  // The banner: the program's name in the accent colour, on the theme's panel.
  QLabel* banner = NamedLabel("sImage1", "Tessaline", this);
  banner->setFixedHeight(89);
  banner->setAlignment(Qt::AlignCenter);
  QFont bannerFont = banner->font();
  bannerFont.setPixelSize(40);
  bannerFont.setBold(true);
  banner->setFont(bannerFont);
  QPalette bannerPalette = banner->palette();
  bannerPalette.setColor(QPalette::WindowText, palette.AccentColor);
  banner->setPalette(bannerPalette);

  QLabel* slogan = NamedLabel("sLabel1", "And All Annoying Ads Are OUT!", this);
  slogan->setAlignment(Qt::AlignCenter);
  sLabel2->setAlignment(Qt::AlignCenter);
  linkHomepage->setObjectName("linkHomepage");
  linkMail->setObjectName("linkMail");
  QLabel* promo = NamedLabel(
      "sLabel3",
      "Tessaline removes ads, trackers and threats from every program pointed at its proxy, and "
      "in transparent mode from the programs switched on in its list, not just from one "
      "browser.",
      this);
  promo->setWordWrap(true);
  sHTMLLabel1->setObjectName("sHTMLLabel1");
  sHTMLLabel1->setFixedHeight(22);
  sHTMLLabel1->SetAlignment(THtmlAlignment::Center);
  sHTMLLabel1->SetLinkColor(ColorFromText("$FFCC8F"));
  sHTMLLabel1->SetHoverColor(ColorFromText("$0078FF"));
  textCopyright1->setAlignment(Qt::AlignCenter);

  auto* contacts = new QGridLayout;
  contacts->addWidget(NamedLabel("sLabel8", "Official site", this), 0, 0);
  contacts->addWidget(linkHomepage, 0, 1);
  contacts->addWidget(NamedLabel("sLabel9", "Email", this), 1, 0);
  contacts->addWidget(linkMail, 1, 1);
  contacts->setColumnStretch(2, 1);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(32, 10, 32, 10);
  page->addWidget(banner);
  page->addWidget(slogan);
  page->addWidget(sLabel2);
  page->addSpacing(10);
  page->addLayout(contacts);
  page->addSpacing(10);
  page->addWidget(promo);
  page->addStretch();
  page->addWidget(sHTMLLabel1);
  page->addWidget(textCopyright1);
  TVEQVclLocalizer::ApplyCaptions(this, "TframeAbout");

  // Texts put together in code come after ApplyCaptions, so the captions pass cannot replace them.
  sLabel2->setText(ToQString(LocalizedText("TframeAbout.IDS_0", "Version") + " " +
                             TFileUtils::GetBuildInfoAsString()));
  linkHomepage->setText(VEQ_MAKER_DOMAIN);
  linkHomepage->SetURL(kSiteHome);
  linkMail->setText(kSupportAddress);
  linkMail->SetURL(std::string("mailto:") + kSupportAddress);
  textCopyright1->setText(ToQString(MakerNoticeLine()));
  // Both parts enter the HTML as they are, so a translation has to be valid HTML text.
  const auto anchor = [](const char* url, const std::string& text) {
    return std::string("<a href=\"") + url + "\">" + text + "</a>";
  };
  sHTMLLabel1->SetCaption(
      ToQString(anchor(kSiteReport, LocalizedText("TframeAbout.IDS_1", "Report a Bug")) + " | " +
                anchor(kSitePrivacy, LocalizedText("TframeAbout.IDS_2", "Privacy Policy")) + " | " +
                anchor(kSiteTerms, LocalizedText("TframeAbout.IDS_3", "Terms of Use")) + " | " +
                anchor(kSiteContact, LocalizedText("TframeAbout.IDS_4", "Contact Us"))));
  ApplyHtmlLabelTheme(*sHTMLLabel1, dark);
  // The count of blocked requests is read at the click, not when the page is built; `settings` is
  // captured by reference for that.
  linkHomepage->OnClick = [&settings] {
    TXPerience::TrackExperience(settings, settings.GetRequestsBlocked(), "page",
                                "about / officialSiteClick");
  };
  linkMail->OnClick = [&settings] {
    TXPerience::TrackExperience(settings, settings.GetRequestsBlocked(), "page",
                                "about / emailClick");
  };
}

}  // namespace veq
