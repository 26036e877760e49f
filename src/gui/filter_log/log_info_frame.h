#pragma once
// TframeLogInfo, one row of the filter log's General panel: a bold title over the row's text,
// which ends with an ellipsis when too long and shows whole in its hint. A link row opens its
// address through the program's link opener when clicked.

#include <string>

#include "gui/veq_frame.h"

class QLabel;

namespace veq {

class TEllipsisLabel;

class TframeLogInfo : public TVeqFrame {
 public:
  static constexpr int kRowHeight = 57;

  TframeLogInfo(const std::string& title, const std::string& text, QWidget* parent = nullptr);

  // Shows the text as a link (underlined, blue, hand cursor) that opens it.
  void MakeLink();
  bool IsLink() const { return FIsLink; }

  QLabel* lTitle;
  TEllipsisLabel* lText;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string FUrl;
  bool FIsLink = false;
};

// `text` broken into lines of at most `width` characters at spaces; longer words stay whole.
std::string WrapHint(const std::string& text, std::size_t width);

}  // namespace veq
