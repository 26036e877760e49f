#pragma once
// What the main window's status block and counters say, worked out apart from the widgets: the
// protection status with its title, button, colour and subtitle, the "Loaded … rules" line, the
// counters' label and hint texts and the saved time.

#include <cstdint>
#include <string>

namespace veq {

struct TServiceInfo;

enum class TProtectionStatus { NotRunning, OutsideGroup, Starting, Disabled, Protected, Warning };

// The palette colour of the status title and glyphs.
enum class TStatusColor { Danger, Success, SecondaryText };

struct TStatusView {
  TProtectionStatus Status = TProtectionStatus::Disabled;
  std::string Title;
  bool FixNow = false;  // the "Fix Now" button shows
  TStatusColor Color = TStatusColor::Danger;
  int Image = 1;  // the small status glyph
  std::string Subtitle;
};

// The status block for the number of RealTime layers on (0 to 4) and what the service said.
// A user outside the service's group is told so, with the way in. Without the pipe, or after
// the core's start failed, nothing is filtered: "Not Protected". On a connection without the
// core's state yet, or while the core builds its first engine: "Starting". Then the layers
// decide; all four on show "Starting" with the rules so far while the lists are loading, and
// "You Are Protected" only once every list switched on is downloaded into the engine and none
// failed to download; otherwise a warning names what is wrong with the lists.
TStatusView ProtectionStatusView(int layersOn, const TServiceInfo& info, bool dark);

// The user is outside the service's group and the pipe refuses them: the "No Access" state, in
// which no control that needs the service is offered.
bool LockedOut(const TServiceInfo& info);
// That the user is outside the service's group, and what gets them in.
std::string OutsideGroupText(const TServiceInfo& info);
// What is wrong with the lists in the core's engine as its last state tells, one line per fact:
// none loaded (no rules, or only the user's own), only the built-in list, a list switched on
// that is not downloaded, a failed download with its time. Empty when nothing is.
std::string ListsNote(const TServiceInfo& info);
// The lists are on their way: the core builds its first engine, or a list switched on awaits its
// first download while none failed and the filter updates are on.
bool ListsLoading(const TServiceInfo& info);

// The HTTPS line under the status block: the root certificates going into (or out of) the system
// and browser stores while the service works on them, then the stores that did not take the
// change, each by name. Empty when there is nothing to say.
std::string RootsProgressText(const TServiceInfo& info);

// "Loaded <n> rules from <n> filters (last updated on <date>)" with the three pieces in font
// tags of the theme's colour, "(the filter lists are loading)" in place of a date while the
// lists are loading; empty before the service's greeting. lastFilterChecked holds the core's
// local wall-clock seconds, so its date is read as it is, never converted from UTC.
std::string LoadedText(const TServiceInfo& info, bool dark);
// The gap text's piece after its first "<br>", or the whole text without one.
std::string GapText();
// The link to the article on how the protection works.
std::string LearnMoreLink();

// The short date of the user's locale for local wall-clock seconds since 1970.
std::string LocalStampDate(std::int64_t localSeconds);
// A counter in the user's locale, with thousands separators and no decimals ("%.0n").
std::string LocaleNumber(std::int64_t value);
// The Blocked Content label: the size text with its number rounded to a whole one, halves to
// even ("1.43 MB" gives "1 MB").
std::string BlockedContentText(std::int64_t bytes);
// 50 ms per blocked request, tracker or threat of `total`, as a lower-case duration.
std::string SavedTimeText(std::int64_t total);

}  // namespace veq
