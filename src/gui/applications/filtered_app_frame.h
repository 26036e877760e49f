#pragma once
// One row of the applications page: the program's icon, title and description, its filter
// switch and a delete button.

#include <functional>
#include <string>

#include "gui/veq_frame.h"

namespace veq {

class TEllipsisLabel;
class TVeqGlyphImageList;
class TVeqImage;
class TVeqToggle;
class TVEQAppsManager;
struct TAppInfoItem;

class TframeFilteredApp : public TVeqFrame {
 public:
  static constexpr int kHeight = 80;

  // `onUpdated` runs after the row's application was deleted.
  TframeFilteredApp(QWidget* parent, TVEQAppsManager& manager, std::function<void()> onUpdated,
                    const TAppInfoItem& app, bool dark);

  const std::string& fullPath() const { return FFullPath; }
  TVeqToggle* filteredAppSlider() const { return FSlider; }
  TVeqImage* sSpeedButton2() const { return FDeleteButton; }

 private:
  TVEQAppsManager& FManager;
  std::function<void()> FOnUpdated;
  std::string FFullPath;
  TEllipsisLabel* FName;
  TEllipsisLabel* FDescription;
  TVeqImage* FIcon;
  TVeqGlyphImageList* FGlyphs;
  TVeqImage* FDeleteButton;
  TVeqToggle* FSlider;
};

}  // namespace veq
