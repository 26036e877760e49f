#pragma once
// TloaderFrm, the first-run splash "Finalizing setup...": a progress animation of 100 ticks of
// 100 ms over the disabled, blurred main window. At the last tick it removes the blur, enables
// the main window, closes and shows the welcome wizard. No work is bound to the steps. There is
// no taskbar progress on this platform.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;

namespace veq {

class TVeqImage;

class TloaderFrm : public QWidget {
 public:
  // `owner` is the main window, which the splash centres on without being its child (a disabled
  // window disables its children); `showWizard` runs once the splash has closed.
  TloaderFrm(QWidget& owner, bool dark, std::function<void()> showWizard);
  ~TloaderFrm() override;

  // The splash now shown, or nullptr.
  static TloaderFrm* Instance();

  // One 100 ms step; the timer calls it.
  void Timer1Timer();
  int Counter() const { return FCounter; }
  void ApplyLanguage();

  TVeqImage* sImage1;
  QProgressBar* sProgressBar1;
  QLabel* sLabel1;
  QTimer Timer1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPointer<QWidget> FOwner;
  std::function<void()> FShowWizard;
  int FCounter = 0;
};

}  // namespace veq
