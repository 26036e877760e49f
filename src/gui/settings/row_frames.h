#pragma once
// The rows the settings pages and the Ghost page are stacked from: a switch with its title and
// description (TframeSlider), the same with a line of text under it (TframeSliderEx), a title
// with its subtitle (TframeTitle) and a link (TframeLink). Each takes its texts ready looked up
// and calls back the page that made it; `dark` is App/DarkTheme when the row is made.

#include <functional>
#include <string>

#include "gui/veq_frame.h"

class QLabel;
class QLineEdit;

namespace veq {

class TVeqToggle;
class TVeqWebLabel;

// A switch row's handler: the switch's new state and the switch.
using TSliderChange = std::function<void(bool value, TVeqToggle& toggle)>;

class TframeSlider : public TVeqFrame {
 public:
  // The switch set to `isOn` without calling `onChange`, enabled when `isEnabled`.
  TframeSlider(QWidget* owner, bool dark, bool isOn, bool isEnabled, const std::string& title,
               const std::string& descr, TSliderChange onChange);

  TVeqToggle* sSlider1;
  QLabel* sTitle;
  QLabel* sDescr;

 protected:
  TframeSlider(const std::string& screenPrefix, QWidget* owner, int height, int descrHeight,
               bool dark, bool isOn, bool isEnabled, const std::string& title,
               const std::string& descr, TSliderChange onChange);
  void resizeEvent(QResizeEvent* event) override;
  virtual void sSlider1SliderChange();
  // The pixels the row has grown beyond its design for the lines its texts need.
  int ExtraHeight() const { return FExtraHeight; }

  TSliderChange FOnChange;

 private:
  // Title and description take the row's width less the switch column and as many lines as
  // their texts need in the font at hand; the row grows by the lines beyond its design, so no
  // text is cut or runs under the page's scroll bar.
  void ArrangeTexts();

  int FDesignHeight;
  int FDescrHeight;
  int FExtraHeight = 0;
};

class TframeSliderEx : public TframeSlider {
 public:
  // As TframeSlider, with `editText` in the edit (no `onTextEnter` call for it) and `editHint`
  // as its placeholder; the edit is enabled only while the switch is enabled and on.
  TframeSliderEx(QWidget* owner, bool dark, bool isOn, bool isEnabled, const std::string& title,
                 const std::string& descr, const std::string& editText, const std::string& editHint,
                 TSliderChange onChange, std::function<void(const std::string& text)> onTextEnter);

  // The edit follows the switch: enabled only while the switch is enabled and on.
  void UpdateEditEnabled();

  QLineEdit* sEdit1;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void sSlider1SliderChange() override;

 private:
  void sEdit1Change();

  std::function<void(const std::string& text)> FOnTextEnter;
};

class TframeTitle : public TVeqFrame {
 public:
  // `isSubtitle`: the section style of the Ghost page (no divider, smaller underlined title).
  TframeTitle(QWidget* owner, bool dark, const std::string& title, const std::string& descr,
              bool isSubtitle);

  QLabel* sLabel1;
  QLabel* sLabel2;
  QWidget* divider;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool FDark;
};

class TframeLink : public TVeqFrame {
 public:
  TframeLink(QWidget* owner, const std::string& title, std::function<void()> onClick);

  TVeqWebLabel* link;

 private:
  void linkClick();

  std::function<void()> FOnClick;
};

}  // namespace veq
