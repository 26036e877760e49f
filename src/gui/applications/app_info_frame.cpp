#include "gui/applications/app_info_frame.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/applications/app_icon.h"
#include "gui/applications/pick_app.h"
#include "gui/controls/button.h"
#include "gui/controls/ellipsis_label.h"
#include "gui/controls/image.h"
#include "gui/localization/localization.h"

namespace veq {

TAppInfo::TAppInfo(QWidget* parent, TPickApp& picker, const std::string& exePath,
                   const std::string& name, const std::string& company, const std::string& icon)
    : TVeqFrame("TAppInfo", parent),
      FPicker(picker),
      FExePath(exePath),
      FIcon(new TVeqImage(this)),
      FName(new TEllipsisLabel(this)),
      FCompany(new TEllipsisLabel(this)),
      FAddButton(new TVeqButton(this)) {
  setFixedHeight(kHeight);
  FIcon->setObjectName("sImage1");
  FIcon->setFixedSize(48, 48);
  FIcon->SetStretch(true);
  FIcon->SetProportional(true);
  FIcon->SetPicture(AppIconImage(icon, 48));
  const QString hint = QString::fromStdString(exePath);
  FName->setObjectName("sLabel1");
  FName->SetFullText(QString::fromStdString(name));
  FName->setToolTip(hint);
  QFont bold = FName->font();
  bold.setBold(true);
  FName->setFont(bold);
  FCompany->setObjectName("sLabel2");
  FCompany->SetFullText(QString::fromStdString(company));
  FCompany->setToolTip(hint);
  FAddButton->setObjectName("sButton1");
  FAddButton->resize(90, 32);
  FAddButton->setFixedSize(FAddButton->size());
  FAddButton->SetCaption(QString::fromStdString(LocalizedText("TAppInfo.sButton1.Caption", "Add")));
  FAddButton->OnClick = [this] {
    ShowAdded("TAppInfo.IDS_0");
    FPicker.AddProgram(FExePath, FName->FullText().toStdString(),
                       FCompany->FullText().toStdString());
  };

  auto* texts = new QVBoxLayout;
  texts->addStretch();
  texts->addWidget(FName);
  texts->addWidget(FCompany);
  texts->addStretch();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(10);
  row->addWidget(FIcon);
  row->addLayout(texts, 1);
  row->addWidget(FAddButton);
  TVEQVclLocalizer::ApplyCaptions(this, "TAppInfo");
}

void TAppInfo::ShowAdded(const std::string& key) {
  FAddButton->SetCaption(QString::fromStdString(LocalizedText(key, "Added")));
  FAddButton->setEnabled(false);
}

}  // namespace veq
