/*
 * Builds the consent dialog in its constructor: a shield picture beside an HTML text with a link,
 * and a row with OK and Cancel below. The buttons go straight to QDialog's accept and reject, so
 * the caller reads the answer from the modal result. The constructor also records the dialog in a
 * file-wide pointer, through which Instance finds it until the destructor clears it.
 */
#include "gui/https/https_agree_form.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/controls/html_label.h"
#include "gui/controls/image.h"
#include "gui/data_module.h"
#include "gui/glyphs/glyph_image_list.h"
#include "gui/localization/localization.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/theme/theme.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

TfHttpsAgree* gHttpsAgreeForm = nullptr;

}  // namespace

TfHttpsAgree::TfHttpsAgree(T_& module, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  const bool dark = module.Settings.GetDarkTheme();
  setWindowTitle("Enable HTTPS Filtering");
  setFixedSize(422, 252);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  // The picture is a glyph of the icon font: a shield in the accent colour.
  auto* glyphs = new TVeqGlyphImageList(130, 134, this);
  glyphs->SetGlyphFontName("FontAwesome");
  // The colour's bytes run blue 02, green 7B, red F4, which is RGB (244, 123, 2). This single line
  // becomes image 0, the index set below.
  glyphs->SetGlyphs({"$F132,$00027BF4"});
  auto* imgFilter = new TVeqImage(this);
  imgFilter->setObjectName("imgFilter");
  // The same logical size as the glyph list, so the picture fills the control unscaled.
  imgFilter->setFixedSize(130, 134);
  imgFilter->SetImages(glyphs);
  imgFilter->SetImageIndex(0);
  top->addWidget(imgFilter, 0, Qt::AlignVCenter);
  auto* shtmLabel = new TVeqHtmlLabel(this);
  shtmLabel->setObjectName("shtmLabel");
  shtmLabel->SetLayout(THtmlLayout::Center);
  shtmLabel->SetCaption(QString::fromStdString(
      LocalizedText("TfHttpsAgree.IDS_1",
                    "Block more Ads by filtering encrypted (https://) connections.") +
      " " +
      LocalizedText("TfHttpsAgree.IDS_2",
                    "Filtering HTTPS connections requires installing a root certificate.") +
      "<br><a href=\"" + kHttpsFilteringArticle + "\">" +
      LocalizedText("TfHttpsAgree.IDS_3", "Learn more") + "...</a>"));
  ApplyHtmlLabelTheme(*shtmLabel, dark);
  top->addWidget(shtmLabel, 1);
  layout->addLayout(top, 1);

  auto* pamBottom = new QWidget(this);
  pamBottom->setObjectName("pamBottom");
  pamBottom->setFixedHeight(55);
  auto* buttons = new QHBoxLayout(pamBottom);
  buttons->addStretch();
  auto* btnOk = NamedButton("btnOk", "OK", pamBottom);
  btnOk->setDefault(true);
  auto* btnCancel = NamedButton("btnCancel", "Cancel", pamBottom);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addWidget(pamBottom);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Runs after the widgets above are made and named, since captions can only be put on children
  // that already exist.
  TVEQVclLocalizer::SetScreenPrefix(this, "TfHttpsAgree");
  TVEQVclLocalizer::ApplyCaptions(this, "TfHttpsAgree");
  gHttpsAgreeForm = this;
}

TfHttpsAgree::~TfHttpsAgree() {
  // Only the registered dialog clears the pointer, so the end of an older one does not hide a
  // newer one.
  if (gHttpsAgreeForm == this) gHttpsAgreeForm = nullptr;
}

TfHttpsAgree* TfHttpsAgree::Instance() { return gHttpsAgreeForm; }

}  // namespace veq
