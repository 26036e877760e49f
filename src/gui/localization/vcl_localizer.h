#pragma once
// Puts catalog texts on the captions that forms and frames declare: the key of a component is
// its screen's prefix, ".", its object name and ".Caption". A component belongs to its nearest
// form (a window) or frame (TVeqFrame). Only labels, buttons, group boxes and actions have a
// caption; edits, combo boxes and every other widget keep what they show.

#include <string>

class QWidget;

namespace veq {

class TVEQVclLocalizer {
 public:
  // Replaces the captions of the components `owner` owns with the texts found; components
  // without a text keep their designed caption, and `owner`'s own caption stays. Does nothing
  // while the program-wide localization does not exist.
  static void ApplyCaptions(QWidget* owner, const std::string& screenPrefix);
  // Re-applies the captions of every window that has a screen prefix and of the frames in it.
  static void ApplyAll();

  // The screen prefix (the form's or frame's class name) that ApplyAll uses for `screen`.
  static void SetScreenPrefix(QWidget* screen, const std::string& screenPrefix);
  static std::string ScreenPrefix(const QWidget* screen);
};

}  // namespace veq
