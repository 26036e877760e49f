#pragma once
// A soft drop shadow for a frameless window: a click-through, never-focused translucent window
// 14 pixels larger on every side that follows the form and is hidden while the form is hidden,
// minimized or maximized. The shadow is shown only where the window system composites
// translucent windows and lets the program place its windows, which the probe says. No probe
// answers yes by default: offscreen nothing composites, Wayland does not let clients place
// windows, and on X11 the program installs a probe for a running compositing manager (X11
// cannot stack a window directly behind another; the form is raised over its shadow instead).

#include <QImage>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace veq {

// The shadow of a w x h form: (w + 28) x (h + 28), black, premultiplied, alpha 80 under the
// form fading to 0 at 14 pixels out (circular at the corners).
QImage RenderShadowBitmap(int formWidth, int formHeight);

class TFormShadow : public QObject {
 public:
  using TCompositingProbe = std::function<bool()>;

  // Owned by `form`; follows it from now on.
  static TFormShadow* CreateShadow(QWidget* form);
  ~TFormShadow() override;

  // The shadow window, or null while none has been made.
  QWidget* ShadowWindow() const { return FWnd; }
  // How many times the shadow bitmap was rendered.
  int RenderCount() const { return FRenderCount; }
  void UpdateShadow();

  // Replaces the probe and returns the previous one; an empty probe answers no.
  static TCompositingProbe SetCompositingProbe(TCompositingProbe probe);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit TFormShadow(QWidget* form);

  QWidget* FForm;
  QPointer<QWidget> FWnd;
  int FLastW = 0;
  int FLastH = 0;
  int FRenderCount = 0;
};

}  // namespace veq
