#pragma once
// "Enable HTTPS Filtering": the consent asked before HTTPS filtering is switched on. OK gives
// consent; Cancel, Escape and the close box refuse. Made once at program start and shown
// modally; the modal result is all it keeps.

#include <QDialog>

#include "foundation/filters/maker_settings.h"

namespace veq {

class T_;

// The article on HTTPS filtering.
inline constexpr const char* kHttpsFilteringArticle =
    "https://help." VEQ_MAKER_DOMAIN "/en/articles/7959249-what-is-https-filtering";

class TfHttpsAgree : public QDialog {
 public:
  explicit TfHttpsAgree(T_& module, QWidget* parent = nullptr);
  ~TfHttpsAgree() override;

  // The dialog the program made; nullptr while there is none.
  static TfHttpsAgree* Instance();
};

}  // namespace veq
