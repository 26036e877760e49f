#pragma once
// The end of the user's session as the desktop program hears it: the session manager's commit
// request and SIGTERM or SIGHUP, each handed to the main thread. While the object lives the two
// signals come here; it restores the previous handlers when it goes. One at a time.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace veq {

class TSessionEndSignals : public QObject {
 public:
  // `onSignal` runs on the main thread after SIGTERM or SIGHUP; `onCommitData` when the session
  // manager asks the program to save before the session ends.
  TSessionEndSignals(std::function<void()> onSignal, std::function<void()> onCommitData);
  ~TSessionEndSignals() override;
  TSessionEndSignals(const TSessionEndSignals&) = delete;
  TSessionEndSignals& operator=(const TSessionEndSignals&) = delete;

 private:
  void Drain();

  std::function<void()> FOnSignal;
  QSocketNotifier* FNotifier = nullptr;
  int FPipe[2] = {-1, -1};
};

}  // namespace veq
