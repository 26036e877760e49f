#pragma once
// The base of every frame: a panel that a form or the settings window embeds and that owns the
// components inside it, so its captions are keyed by its own screen prefix (its class name).

#include <QFrame>
#include <string>

#include "gui/localization/vcl_localizer.h"

namespace veq {

class TVeqFrame : public QFrame {
 public:
  TVeqFrame(const std::string& screenPrefix, QWidget* parent) : QFrame(parent) {
    TVEQVclLocalizer::SetScreenPrefix(this, screenPrefix);
  }
};

}  // namespace veq
