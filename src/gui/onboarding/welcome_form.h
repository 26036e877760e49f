#pragma once
// TfrmWelcome, the first-run wizard: the skin, HTTPS filtering, the in-page manager, then "All
// Done!". Made at program start and shown by the splash, which it makes for the main window's
// first-run step; it holds one step frame at a time. Closing it ends the first run.

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;

namespace veq {

class T_;
class TloaderFrm;
class TVeqFrame;
class TVeqWebLabel;

class TfrmWelcome : public QWidget {
 public:
  static constexpr int kLastStep = 3;

  explicit TfrmWelcome(T_& module, QWidget* parent = nullptr);
  ~TfrmWelcome() override;

  // The wizard the program made; nullptr while there is none.
  static TfrmWelcome* Instance();

  // Shows step `i` (below 0 counts as 0); beyond the last step the wizard closes and stays on
  // the last step.
  void changeStep(int i);
  int getStep() const { return FStep; }
  TVeqFrame* frame() const { return FFrame; }
  // The splash for the main window's first-run step; it shows this wizard when it ends.
  void ShowSplash(QWidget& owner);
  TloaderFrm* Splash() const { return FSplash.get(); }
  void ApplyLanguage();

  QLabel* Title;
  QLabel* subTitle;
  QWidget* frmHolder;
  QPushButton* btnBack;
  QPushButton* btnNext;
  TVeqWebLabel* skipAllLabel;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Next();
  void SaveHttpsStep();

  T_& FModule;
  int FStep = 0;
  TVeqFrame* FFrame = nullptr;
  std::unique_ptr<TloaderFrm> FSplash;
};

}  // namespace veq
