/*
 * Holds a fixed table of executable names and tells whether the last component of a path is one of
 * them. The table keeps Windows spellings, and the lookup drops their suffix, so
 * «/usr/lib/firefox/firefox» is recognised through «firefox.exe». A short second table names
 * entries that must not match in this way. Nothing here changes at run time, so both functions may
 * be called from several threads at once.
 */
#include "engine/user/default_applications.h"

#include <algorithm>
#include <array>

namespace veq {
namespace {

// The array size is fixed by hand and has to follow the entries. A name beyond 112 does not
// compile, while a removed name without a smaller size leaves an empty view at the end, which
// DefaultApplications would hand out too. Order has no meaning, because the lookup goes through
// the table from the start; the names after «zona.exe» are not in alphabetical sequence with the
// rest. Entries are in lower case and are compared exactly, so a file called «Firefox» does not
// match «firefox.exe». Names without the suffix, such as «firefox-esr», are compared as they
// stand.
constexpr std::array<std::string_view, 112> kDefaultApplications = {"360browser.exe",
                                                                    "360chrome.exe",
                                                                    "7chrome.exe",
                                                                    "ace_engine.exe",
                                                                    "alyac.aye",
                                                                    "amigo.exe",
                                                                    "android messages.exe",
                                                                    "aolshield.exe",
                                                                    "atom.exe",
                                                                    "avant.exe",
                                                                    "avira-scout.exe",
                                                                    "bandizip.exe",
                                                                    "bitcomet.exe",
                                                                    "bittorrent.exe",
                                                                    "brave.exe",
                                                                    "browser.exe",
                                                                    "browser7.exe",
                                                                    "ccleanerbrowser.exe",
                                                                    "centbrowser.exe",
                                                                    "chrome.exe",
                                                                    "chromodo.exe",
                                                                    "cliqz.exe",
                                                                    "cyberfox.exe",
                                                                    "dragon.exe",
                                                                    "easymailrelaunch.exe",
                                                                    "epic.exe",
                                                                    "firefox.exe",
                                                                    "flock.exe",
                                                                    "freda_w10.exe",
                                                                    "gecko.exe",
                                                                    "gom.exe",
                                                                    "greenbrowser.exe",
                                                                    "hal.exe",
                                                                    "icedragon.exe",
                                                                    "iexplore.exe",
                                                                    "iridium.exe",
                                                                    "iron.exe",
                                                                    "k-meleon.exe",
                                                                    "kinza.exe",
                                                                    "kmeleon.exe",
                                                                    "kmplayer.exe",
                                                                    "lunascape.exe",
                                                                    "mahjong.exe",
                                                                    "maxthon.exe",
                                                                    "mediaget.exe",
                                                                    "microsoft.msn.money.exe",
                                                                    "microsoft.msn.news.exe",
                                                                    "microsoft.msn.sports.exe",
                                                                    "microsoftedge.exe",
                                                                    "microsoftedgecp.exe",
                                                                    "midori.exe",
                                                                    "msedge.exe",
                                                                    "msedgecp.exe",
                                                                    "mxnitro.exe",
                                                                    "myie.exe",
                                                                    "neon.exe",
                                                                    "netscape.exe",
                                                                    "nichrome.exe",
                                                                    "opera.exe",
                                                                    "orbitum.exe",
                                                                    "orca.exe",
                                                                    "otter-browser.exe",
                                                                    "palemoon.exe",
                                                                    "potplayer.exe",
                                                                    "potplayer64.exe",
                                                                    "potplayermini.exe",
                                                                    "potplayermini64.exe",
                                                                    "qtweb.exe",
                                                                    "rssowl.exe",
                                                                    "safari.exe",
                                                                    "sbrender.exe",
                                                                    "seamonkey.exe",
                                                                    "skype.exe",
                                                                    "skypebrowserhost.exe",
                                                                    "sleipnir_engine_cv.exe",
                                                                    "slimjet.exe",
                                                                    "solitaire.exe",
                                                                    "steamwebhelper.exe",
                                                                    "superbird.exe",
                                                                    "swing.exe",
                                                                    "tbb-firefox.exe",
                                                                    "tor.exe",
                                                                    "torch.exe",
                                                                    "twc.windowsuniversal.exe",
                                                                    "ucbrowser.exe",
                                                                    "uran.exe",
                                                                    "utorrent.exe",
                                                                    "utorrentie.exe",
                                                                    "vivaldi.exe",
                                                                    "waahost.exe",
                                                                    "waterfox.exe",
                                                                    "webkit.exe",
                                                                    "webkit2webprocess.exe",
                                                                    "whale.exe",
                                                                    "xbrowser.exe",
                                                                    "yabrowser.exe",
                                                                    "yahoomessenger.exe",
                                                                    "ybrowser.exe",
                                                                    "zona.exe",
                                                                    "chromium.exe",
                                                                    "ungoogled-chromium.exe",
                                                                    "librewolf.exe",
                                                                    "epiphany.exe",
                                                                    "falkon.exe",
                                                                    "konqueror.exe",
                                                                    "duckduckgo.exe",
                                                                    "msedgewebview2.exe",
                                                                    "firefox-esr",
                                                                    "chromium-browser",
                                                                    "google-chrome",
                                                                    "vivaldi-bin",
                                                                    "microsoft-edge"};

// Compared exactly, so a table entry has to end in lower-case «.exe» to lose its suffix; one
// ending in «.EXE» would be compared whole.
constexpr std::string_view kWindowsSuffix = ".exe";

// Windows programs whose bare name is, on Linux, another everyday program: util-linux's flock,
// the screen reader orca, the hardware daemon hal. Matching them would list those as browsers
// and close their connections.
constexpr std::array<std::string_view, 3> kWindowsOnly = {"flock.exe", "hal.exe", "orca.exe"};

// Gives «chrome» for «chrome.exe» and leaves «alyac.aye» or «google-chrome» as they are. The view
// is passed by value, so shortening it touches neither the table entry nor its characters, and the
// result still points into the entry's own text. The test for the suffix also keeps
// `remove_suffix` within its precondition, which is that the view is at least as long as what is
// cut off.
constexpr std::string_view WithoutWindowsSuffix(std::string_view name) {
  if (name.ends_with(kWindowsSuffix)) name.remove_suffix(kWindowsSuffix.size());
  return name;
}

}  // namespace

// Returns the table as written: suffixes are kept, and the names in `kWindowsOnly` are included
// although IsDefaultApplication rejects them. A caller that compares these entries with Linux file
// names itself therefore gets other answers than that function. The span and the characters behind
// it live as long as the program, so it can be kept without a copy.
std::span<const std::string_view> DefaultApplications() { return kDefaultApplications; }

// Only the file name counts and the directories are ignored: «/opt/google/chrome/chrome» is
// reduced to «chrome» and found through «chrome.exe». The suffix is dropped from the table's side
// alone, so a path ending in «chrome.exe» is compared with «chrome» and does not match. The whole
// name must be equal, so «chrome-helper» is not found through «chrome.exe» either.
bool IsDefaultApplication(std::string_view executablePath) {
  const std::size_t slash = executablePath.rfind('/');
  // A path without a slash is taken as a bare file name, so «firefox» gives the same answer as
  // «/usr/bin/firefox». Only the forward slash separates; a backslash stays part of the name.
  const std::string_view fileName =
      slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
  // An empty path, or one that ends in a slash such as «/usr/bin/», has no file name. Returning
  // here also means that an empty table entry could never count as a match.
  if (fileName.empty()) return false;
  // A linear pass that stops at the first accepted entry; an unknown program costs a comparison
  // with the entire table.
  return std::any_of(
      kDefaultApplications.begin(), kDefaultApplications.end(), [fileName](std::string_view name) {
        // The exclusion list is searched only after the names agree, and with the entry's full
        // spelling, so names in `kWindowsOnly` must be written exactly as in the main table,
        // suffix included. For «/usr/bin/flock» the entry «flock.exe» agrees once shortened but is
        // then found among the exclusions, so it does not count. The pass goes on after such an
        // entry: a separate plain entry «flock» would still match, as the exclusion applies to the
        // spelling and not to the file name.
        return WithoutWindowsSuffix(name) == fileName &&
               std::find(kWindowsOnly.begin(), kWindowsOnly.end(), name) == kWindowsOnly.end();
      });
}

}  // namespace veq
