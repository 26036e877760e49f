#pragma once
// One filter list on a filter page: its on/off switch, name with small badges ("pills"),
// description, a button to the list's home page and, for lists not made by the maker, a delete
// button in the place of the maker's badge. The switch and the delete button go to the service
// at once; the row changes nothing locally but its own removal, which the page does.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "foundation/filters/filter_details.h"
#include "gui/veq_frame.h"

class QLabel;
class QToolButton;

namespace veq {

class T_;
class TImageList;
class TVeqImage;
class TVeqToggle;

class TfilterFrameRow : public TVeqFrame {
 public:
  using TDeleteEvent = std::function<void(std::int32_t category)>;

  // `images` holds the website, badge and delete glyphs (0, 1, 2) and outlives the row.
  TfilterFrameRow(T_& module, TImageList& images, TDeleteEvent onDelete, QWidget* parent);

  std::int32_t Category() const { return FCategory; }
  void SetCategory(std::int32_t value) { FCategory = value; }
  const std::string& Url() const { return FUrl; }
  void SetUrl(std::string value) { FUrl = std::move(value); }
  const std::string& CreditUrl() const { return FCreditUrl; }
  // Also hides the website button when there is no home page.
  void SetCreditUrl(std::string value);
  void SetDescription(const std::string& text);
  // The maker's badge, and with it no delete button.
  void SetOrvane(bool orvane);
  // The switch's state, without sending it.
  void SetFilterEnabled(bool enabled);

  // The name; places the website button after it and the badge or delete button after that.
  void SetFilterLabel(const std::string& name);
  void AddPill(const std::string& text);
  // The switch and both labels disabled; the buttons still work.
  void SetRowDimmed();
  // A list whose last download failed gets a line with the time and the reason under its
  // description, wrapped to the row's width, and the row grows by it; time 0 shows none.
  void SetLastFailure(const TDownloadFailure& failure);

 protected:
  // The description takes the row's width, so it stays clear of the page's scroll bar.
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The description and the failure line as tall as their wrapped texts at the row's width,
  // the line under the description, and the row and its panel around both.
  void LayOutTexts();
  void FilterEnableSliderChange();
  void WebsiteClick();
  void DeleteClick();

  T_& FModule;
  TDeleteEvent FOnDelete;
  int FNextPillLeft = 0;
  std::int32_t FCategory = 0;
  std::string FUrl;
  std::string FCreditUrl;
  QWidget* sPanel1;
  TVeqToggle* filterEnableSlider;
  QLabel* sLabel2;
  QLabel* sLabel1;
  QToolButton* sSpeedButton1;
  TVeqImage* sImage3;
  QToolButton* sSpeedButton2;
  QLabel* failureLabel;
};

}  // namespace veq
