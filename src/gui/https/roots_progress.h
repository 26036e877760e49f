#pragma once
// The root certificates' progress after HTTPS filtering was switched on or off, as the main
// window's status block and the settings' HTTPS switch show it: a busy bar while the service
// changes the system and browser stores, and the line of RootsProgressText, quiet while busy and
// in the danger colour once it names a store the change did not reach.

class QLabel;
class QProgressBar;
class QWidget;

namespace veq {

struct TServiceInfo;

// A hidden busy bar: the stores' work has no known length.
QProgressBar* NewRootsProgressBar(QWidget* parent);
// The bar and the line as the service's latest "RootsProgress" says; both hidden for a user the
// pipe refuses, who changes nothing.
void ShowRootsProgress(const TServiceInfo& info, bool dark, QProgressBar& bar, QLabel& line);

}  // namespace veq
