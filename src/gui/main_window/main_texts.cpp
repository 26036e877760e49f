/*
 * Turns the service's last report into the main window's wording. ProtectionStatusView picks the
 * status from the connection, the engine, the layers and the lists, in that order, and builds the
 * subtitle from LoadedText, ListsNote, GapText and LearnMoreLink. ListsLoading is shared by the
 * status, the note and the loaded line, so that the three agree on whether lists are still on
 * their way. The functions keep no state between calls, and several return HTML pieces that are
 * joined with "<br>".
 */
#include "gui/main_window/main_texts.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <charconv>
#include <cmath>

#include "foundation/filters/list_source.h"
#include "foundation/filters/maker_settings.h"
#include "foundation/text/text_case.h"
#include "gui/data_module.h"
#include "gui/filters/list_status.h"
#include "gui/ipc/pipe_access.h"
#include "gui/localization/localization.h"
#include "gui/number_format.h"
#include "gui/text_format.h"
#include "gui/veq_helper.h"
#include "platform/peer_policy.h"

namespace veq {
namespace {

constexpr const char* kProtectionArticle =
    "https://help." VEQ_MAKER_DOMAIN "/en/articles/7959237-how-does-protection-work";

// The text goes in unescaped, so callers pass markup-free pieces such as counts, dates and
// translated words.
std::string FontPiece(const std::string& text, bool dark) {
  return std::string("<font color=\"") + (dark ? "#E6EEFF" : "black") + "\">" + text + "</font>";
}

}  // namespace

// The first case that matches wins. Each early return leaves FixNow false and Image at 1, the
// defaults of TStatusView, since switching layers on would not help there.
TStatusView ProtectionStatusView(int layersOn, const TServiceInfo& info, bool dark) {
  TStatusView view;
  // Tested before the connection: a locked-out user is also disconnected and would otherwise be
  // told that the service is not running.
  if (LockedOut(info)) {
    view.Status = TProtectionStatus::OutsideGroup;
    view.Title = LocalizedText("TForm3.NoAccess", "No Access");
    view.Color = TStatusColor::SecondaryText;
    view.Subtitle = OutsideGroupText(info);
    return view;
  }
  // Both failures share a title, and the subtitle tells them apart: a connected service whose
  // engine failed is running but does not filter.
  if (!info.Connected || info.EngineFailed) {
    view.Status = TProtectionStatus::NotRunning;
    view.Title = LocalizedText("TForm3.NotProtected", "Not Protected");
    view.Color = TStatusColor::Danger;
    view.Subtitle = info.Connected ? LocalizedText("TForm3.EngineFailed",
                                                   "The filtering service could not start its "
                                                   "protection. Nothing is being filtered.")
                                   : LocalizedText("TForm3.ServiceNotRunning",
                                                   "The filtering service is not running. "
                                                   "Nothing is being filtered.");
    return view;
  }
  // Until the core's first engine is built its counts are not the lists': no "0 rules" alarm.
  if (!info.StateReceived || info.State.starting) {
    view.Status = TProtectionStatus::Starting;
    view.Title = LocalizedText("TForm3.Starting", "Starting");
    view.Color = TStatusColor::SecondaryText;
    view.Subtitle = LocalizedText("TForm3.StartingText",
                                  "The filtering service is starting and loading its filter "
                                  "lists. Protection begins once they are loaded.");
    return view;
  }
  const std::string loaded = LoadedText(info, dark);
  const std::string lists = ListsNote(info);
  // With no layer on, the state of the lists is left out: the switches are what matters first.
  if (layersOn == 0) {
    view.Status = TProtectionStatus::Disabled;
    view.Title = LocalizedText("TForm3.IDS_50", "DISABLED");
    // The button is offered once the service's greeting is in. Before that LoadedText is empty as
    // well.
    view.FixNow = info.ServiceInitialized;
    view.Color = TStatusColor::Danger;
    view.Image = 1;
    view.Subtitle = loaded + "<br>" + LearnMoreLink();
  } else if (layersOn >= 4 && ListsLoading(info)) {
    // Filtering with what has come so far: not yet all the protection the lists give.
    view.Status = TProtectionStatus::Starting;
    view.Title = LocalizedText("TForm3.Starting", "Starting");
    view.Color = TStatusColor::SecondaryText;
    view.Image = 1;
    view.Subtitle = loaded;
  } else if (layersOn >= 4 && lists.empty()) {
    view.Status = TProtectionStatus::Protected;
    view.Title = LocalizedText("TForm3.IDS_10", "You Are Protected");
    view.Color = TStatusColor::Success;
    view.Image = 0;
    view.Subtitle = loaded;
  } else if (layersOn >= 4) {
    // Every layer is on: the lists are what needs the user's eye, not the switches.
    view.Status = TProtectionStatus::Warning;
    view.Title = LocalizedText("TForm3.IDS_8", "Warning");
    view.Color = TStatusColor::SecondaryText;
    view.Image = 1;
    view.Subtitle = lists + "<br>" + loaded;
  } else {
    view.Status = TProtectionStatus::Warning;
    view.Title = LocalizedText("TForm3.IDS_8", "Warning");
    view.FixNow = info.ServiceInitialized;
    view.Color = TStatusColor::SecondaryText;
    view.Image = 1;
    // One to three layers are on. With three on and the lists in order, the subtitle is the gap
    // text, the loaded line and the link; a list problem adds its own line after the gap text.
    view.Subtitle = GapText() + "<br>" + (lists.empty() ? "" : lists + "<br>") + loaded + "<br>" +
                    LearnMoreLink();
  }
  return view;
}

// The standing counts only while there is no connection: a user whose pipe works is not locked
// out, whatever the group lookup says.
bool LockedOut(const TServiceInfo& info) {
  return !info.Connected && OutsideServiceGroup(info.Standing);
}

std::string OutsideGroupText(const TServiceInfo& info) {
  // The text is shown as HTML, so a user name with "<" or "&" must be escaped or it would be read
  // as markup.
  const std::string user = QString::fromStdString(info.UserName).toHtmlEscaped().toStdString();
  // This user is already a member, so the text asks for a new sign-in and gives no command to run.
  if (info.Standing == TGroupStanding::NextSignIn) {
    return FormatText(LocalizedText("TForm3.GroupNextSignIn",
                                    "Your account %s was added to the group \"%s\", whose "
                                    "members may use the filtering service, but that takes "
                                    "effect at your next sign-in. Sign out and in again."),
                      {user, kServiceGroupName});
  }
  return FormatText(LocalizedText("TForm3.NotInGroup",
                                  "Your account %s is not in the group \"%s\", whose members "
                                  "may use the filtering service, so this program cannot reach "
                                  "it. An administrator adds you with:<br><b>%s</b><br>It takes "
                                  "effect at your next sign-in."),
                    {user, kServiceGroupName, JoinServiceGroupCommand(user, info.SudoInstalled)});
}

// At most one of the first three facts is named, the gravest first, and a failed download is added
// on its own line. With the built-in list alone and a failure, both lines appear; with an awaited
// list and a failure, just the failure does, as it explains the wait.
std::string ListsNote(const TServiceInfo& info) {
  std::string note;
  // The core's word on its engine, not the files: a download is not in use until it is built in.
  if (info.State.loadedRulesCount <= 0 || info.State.listSource == TListSource::None) {
    note = LocalizedText("TForm3.NoListLoaded", "No filter list is loaded.");
  } else if (info.State.listSource == TListSource::BuiltInOnly) {
    note = LocalizedText("TForm3.BuiltInListOnly",
                         "Only the built-in starter list is in use until the filter lists have "
                         "been downloaded.");
  } else if (info.State.listsAwaited && info.State.lastFilterFailure == 0 && !ListsLoading(info)) {
    note = LocalizedText("TForm3.ListsAwaited",
                         "A filter list that is switched on has not been downloaded yet.");
  }
  // Zero stands for no failure; any other value is the time of one.
  if (info.State.lastFilterFailure != 0) {
    if (!note.empty()) note += "<br>";
    note += FormatText(LocalizedText("TForm3.ListDownloadFailed",
                                     "A filter list download failed on %s; the filter pages of "
                                     "the settings show which list and why."),
                       {LocalDateTimeText(info.State.lastFilterFailure)});
  }
  return note;
}

// An awaited list counts as on its way only while something will fetch it. With filter updates
// off, or after a failure, this turns false and ListsNote reports the list instead, so a
// "Starting" status cannot stay up for a download that is not coming.
bool ListsLoading(const TServiceInfo& info) {
  const TStateSetTo& state = info.State;
  return state.starting ||
         (state.listsAwaited && state.lastFilterFailure == 0 && info.FilterUpdatesOn);
}

// Work in progress hides the failures of an earlier run. The enabled flag gives the direction in
// both halves: true for adding the certificates, false for removing them.
std::string RootsProgressText(const TServiceInfo& info) {
  const TRootsProgress& roots = info.Roots;
  if (roots.working) {
    return roots.enabled
               ? LocalizedText("TForm3.RootsAdding",
                               "Adding the root certificates to the system and browser stores...")
               : LocalizedText(
                     "TForm3.RootsRemoving",
                     "Removing the root certificates from the system and browser stores...");
  }
  if (roots.failed.empty()) return {};
  std::string stores;
  // The separator goes before each store but the first, so two failed stores A and B read "A; B".
  for (const std::string& store : roots.failed) stores += (stores.empty() ? "" : "; ") + store;
  return roots.enabled ? LocalizedText("TForm3.RootsNotAdded",
                                       "HTTPS filtering needs the root certificates, which did "
                                       "not go into: ") +
                             stores
                       : LocalizedText("TForm3.RootsNotRemoved",
                                       "The root certificates may still be trusted in: ") +
                             stores;
}

// The rule count is shortened by FormatCount, so 12345 rules read "12k+ rules", while the filter
// count is given in full.
std::string LoadedText(const TServiceInfo& info, bool dark) {
  if (!info.ServiceInitialized) return {};
  const TStateSetTo& state = info.State;
  const std::string rules =
      FormatCount(state.loadedRulesCount) + " " + LocalizedText("TForm3.IDS_2", "rules");
  const std::string filters =
      std::to_string(state.enabledFiltersCount) + " " + LocalizedText("TForm3.IDS_3", "filters");
  if (ListsLoading(info)) {
    return FormatText(
        LocalizedText("TForm3.ListsLoading", "Loaded %s from %s (the filter lists are loading)"),
        {FontPiece(rules, dark), FontPiece(filters, dark)});
  }
  // Zero means that no check has been made yet; formatted as a date it would read as 1 January
  // 1970.
  const std::string date = state.lastFilterChecked == 0 ? LocalizedText("TForm3.IDS_0", "never")
                                                        : LocalStampDate(state.lastFilterChecked);
  return FormatText(LocalizedText("TForm3.IDS_1", "Loaded %s from %s (last updated on %s)"),
                    {FontPiece(rules, dark), FontPiece(filters, dark), FontPiece(date, dark)});
}

std::string GapText() {
  const std::string text = LocalizedText(
      "TForm3.IDS_9",
      "There is a gap in your protection!<br>Turn on every real-time protection layer to fix.");
  // A translation may lack the tag. Without the test, npos + 4 would wrap round to 3 and cut three
  // characters off the text. A second "<br>" stays in the result.
  const std::size_t br = text.find("<br>");
  return br == std::string::npos ? text : text.substr(br + 4);
}

std::string LearnMoreLink() {
  return std::string("<a href=\"") + kProtectionArticle + "\">" +
         LocalizedText("TForm3.IDS_49", "Learn more...") + "</a>";
}

// 86399 gives 1 January 1970 and 86400 the day after, in every time zone. Read as local time, a
// stamp near midnight could land on the wrong day.
std::string LocalStampDate(std::int64_t localSeconds) {
  // The seconds already are the wall clock: read them in UTC so that nothing shifts them again.
  const QDate date = QDateTime::fromSecsSinceEpoch(localSeconds, Qt::UTC).date();
  return QLocale().toString(date, QLocale::ShortFormat).toStdString();
}

std::string LocaleNumber(std::int64_t value) {
  return QLocale().toString(static_cast<qlonglong>(value)).toStdString();
}

// Works on FormatByteSize's text, which has one space between number and unit and a point for
// decimals in every locale, as from_chars expects. The number is thus rounded twice: 1532 bytes
// are 1.496 KB, which reads "1.5 KB" and becomes "2 KB". Halves go to the even side, so "2.5 GB"
// gives "2 GB".
std::string BlockedContentText(std::int64_t bytes) {
  const std::string size = FormatByteSize(bytes);
  const std::size_t space = size.find(' ');
  double number = 0;
  std::from_chars(size.data(), size.data() + space, number);
  // nearbyint rounds halves to even in the default rounding mode.
  return std::to_string(static_cast<long long>(std::nearbyint(number))) + size.substr(space);
}

// Part seconds are dropped: 39 blocked items make 1.95 seconds and count as 1, and fewer than 20
// count as 0.
std::string SavedTimeText(std::int64_t total) {
  const auto seconds =
      static_cast<std::int64_t>(std::floor(static_cast<long double>(total) * 0.05L));
  return InvariantLowerCase(FormatElapsedTime(seconds));
}

}  // namespace veq
