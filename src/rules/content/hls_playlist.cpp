/*
 * Rewrites an HLS playlist without the segments that modifiers match. Prune works in passes over
 * one vector of lines: it ties tags to the URI lines they apply to, asks the modifiers about each
 * segment, clears Keep on the lines that go, and joins the rest. Lines, segments and sticky tags
 * refer to one another by index, and their texts are views into the input, which must stay alive
 * and unchanged meanwhile. PruneHlsPlaylist wraps this so that a standard exception gives back the
 * input text.
 */
#include "rules/content/hls_playlist.h"

#include <algorithm>
#include <array>
#include <climits>
#include <exception>

#include "foundation/text/string_utils.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

enum class THlsLineKind : std::uint8_t { Empty = 0, Uri = 1, KnownTag = 2, OtherTag = 3 };

// Playlist tags are never removed, segment tags belong to the next URI line, sticky tags apply
// to every following segment until one of the same name replaces them.
enum class THlsTagClass : std::uint8_t { Playlist = 0, Segment = 1, Sticky = 2, Other = 3 };

// Text and LineBreak are views into the playlist. Joined in order they give it back byte for byte,
// so mixed line endings survive.
struct THlsLine {
  std::string_view Text;
  std::string_view LineBreak;
  THlsLineKind LineKind = THlsLineKind::Empty;
  std::string_view TagName;
  THlsTagClass TagClass = THlsTagClass::Other;
  bool Keep = true;
};

// A URI line with the indexes, into the lines, of the tags that go with it and of the sticky tags
// in force there. The latter are shown to the modifiers but are not removed along with a single
// segment.
struct THlsSegment {
  std::vector<std::size_t> TagLines;
  std::vector<std::size_t> StickyLines;
  std::size_t UriLine = 0;
  bool Removed = false;
};

// One appearance of a sticky tag, with the indexes of the segments it covers. A later tag of the
// same name starts a new entry and leaves this one as it is.
struct TStickyOcc {
  std::size_t Line = 0;
  std::string_view TagName;
  std::vector<std::size_t> Segments;
};

// «#EXTINF:9.009,» gives «#EXTINF».
std::string_view HlsTagName(std::string_view line) {
  // Starts after the "#". Since "-" belongs to a name, "#EXT-X-MEDIA-SEQUENCE:7" gives
  // "#EXT-X-MEDIA-SEQUENCE" and is not mistaken for "#EXT-X-MEDIA".
  std::size_t end = 1;
  while (
      end < line.size() &&
      (TStringUtils::IsAlphaNumeric(static_cast<unsigned char>(line[end])) || line[end] == '-')) {
    ++end;
  }
  return line.substr(0, end);
}

// Compares whole names, case included. No name stands in two lists, so the order of the checks
// does not matter; an unlisted tag or a comment is Other and stays in the playlist.
THlsTagClass ClassifyHlsTag(std::string_view name) {
  static constexpr std::array<std::string_view, 20> kPlaylist = {"#EXTM3U",
                                                                 "#EXT-X-VERSION",
                                                                 "#EXT-X-TARGETDURATION",
                                                                 "#EXT-X-MEDIA-SEQUENCE",
                                                                 "#EXT-X-DISCONTINUITY-SEQUENCE",
                                                                 "#EXT-X-ENDLIST",
                                                                 "#EXT-X-PLAYLIST-TYPE",
                                                                 "#EXT-X-I-FRAMES-ONLY",
                                                                 "#EXT-X-INDEPENDENT-SEGMENTS",
                                                                 "#EXT-X-START",
                                                                 "#EXT-X-MEDIA",
                                                                 "#EXT-X-SESSION-DATA",
                                                                 "#EXT-X-SESSION-KEY",
                                                                 "#EXT-X-DEFINE",
                                                                 "#EXT-X-PART-INF",
                                                                 "#EXT-X-SERVER-CONTROL",
                                                                 "#EXT-X-CONTENT-STEERING",
                                                                 "#EXT-X-I-FRAME-STREAM-INF",
                                                                 "#EXT-X-PRELOAD-HINT",
                                                                 "#EXT-X-RENDITION-REPORT"};
  static constexpr std::array<std::string_view, 8> kSegment = {
      "#EXTINF",    "#EXT-X-BYTERANGE", "#EXT-X-DISCONTINUITY", "#EXT-X-PROGRAM-DATE-TIME",
      "#EXT-X-GAP", "#EXT-X-BITRATE",   "#EXT-X-PART",          "#EXT-X-STREAM-INF"};
  static constexpr std::array<std::string_view, 5> kSticky = {
      "#EXT-X-KEY", "#EXT-X-MAP", "#EXT-X-DATERANGE", "#UPLYNK-SEGMENT", "#UPLYNK-KEY"};
  auto in = [&](const auto& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  if (in(kSegment)) return THlsTagClass::Segment;
  if (in(kSticky)) return THlsTagClass::Sticky;
  if (in(kPlaylist)) return THlsTagClass::Playlist;
  return THlsTagClass::Other;
}

std::vector<THlsLine> SplitLines(std::string_view text) {
  std::vector<THlsLine> lines;
  // Positions are int for FindNextLineBreakIndex; PruneHlsPlaylist turns away texts longer than
  // INT_MAX before they get here.
  const int length = static_cast<int>(text.size());
  int start = 0;
  while (start < length) {
    int breakLength = 0;
    const int end = TStringUtils::FindNextLineBreakIndex(text, start, breakLength);
    THlsLine& line = lines.emplace_back();
    line.Text = text.substr(start, end - start);
    line.LineBreak = text.substr(end, breakLength);
    start = end + breakLength;
  }
  return lines;
}

void Prune(std::string_view text, const std::vector<IHlsModifierPtr>& modifiers,
           std::vector<IHlsModifierPtr>& applied, std::string& newText) {
  std::string_view copy = text;
  if (copy.starts_with(kUtf8ByteOrderMark)) copy.remove_prefix(kUtf8ByteOrderMark.size());
  int firstBreak = 0;
  const int firstEnd = TStringUtils::FindNextLineBreakIndex(copy, 0, firstBreak);
  // `newText` already holds the whole input, set by PruneHlsPlaylist, so returning here leaves a
  // text that is no playlist unchanged.
  if (copy.substr(0, firstEnd) != "#EXTM3U") return;

  std::vector<THlsLine> lines = SplitLines(copy);
  std::vector<THlsSegment> segments;
  std::vector<TStickyOcc> stickies;
  std::vector<std::size_t> pendingTags;
  std::vector<std::size_t> stickyInForce;  // into stickies, one per tag name
  for (std::size_t i = 0; i < lines.size(); ++i) {
    THlsLine& line = lines[i];
    // A blank line does not end a group: tags pending before it still belong to the next URI line.
    if (line.Text.empty()) continue;
    if (!line.Text.starts_with('#')) {
      line.LineKind = THlsLineKind::Uri;
      THlsSegment& segment = segments.emplace_back();
      segment.UriLine = i;
      segment.TagLines = std::move(pendingTags);
      pendingTags.clear();
      // Linked both ways: the segment needs the tag's text for matching, and the tag needs its
      // segments to learn whether all of them have gone.
      for (const std::size_t occ : stickyInForce) {
        segment.StickyLines.push_back(stickies[occ].Line);
        stickies[occ].Segments.push_back(segments.size() - 1);
      }
      continue;
    }
    line.TagName = HlsTagName(line.Text);
    line.TagClass = ClassifyHlsTag(line.TagName);
    line.LineKind =
        line.TagClass == THlsTagClass::Other ? THlsLineKind::OtherTag : THlsLineKind::KnownTag;
    // Tags still pending after the last URI line join no segment and are therefore kept.
    if (line.TagClass == THlsTagClass::Segment) {
      pendingTags.push_back(i);
    } else if (line.TagClass == THlsTagClass::Sticky) {
      stickies.push_back({i, line.TagName, {}});
      const auto same =
          std::find_if(stickyInForce.begin(), stickyInForce.end(),
                       [&](std::size_t o) { return stickies[o].TagName == line.TagName; });
      if (same != stickyInForce.end()) {
        *same = stickies.size() - 1;
      } else {
        stickyInForce.push_back(stickies.size() - 1);
      }
    }
  }

  std::vector<IHlsModifierPtr> matched;
  std::vector<std::string_view> tagTexts;
  for (THlsSegment& segment : segments) {
    tagTexts.clear();
    for (const std::size_t l : segment.TagLines) tagTexts.push_back(lines[l].Text);
    for (const std::size_t l : segment.StickyLines) tagTexts.push_back(lines[l].Text);
    // The loop goes on after a match, so that `matched` gets every modifier that fits the segment,
    // not just the first.
    for (const IHlsModifierPtr& modifier : modifiers) {
      if (!modifier || !modifier->Matches(lines[segment.UriLine].Text, tagTexts)) continue;
      segment.Removed = true;
      if (std::find(matched.begin(), matched.end(), modifier) == matched.end()) {
        matched.push_back(modifier);
      }
    }
  }

  for (const THlsSegment& segment : segments) {
    if (!segment.Removed) continue;
    lines[segment.UriLine].Keep = false;
    for (const std::size_t l : segment.TagLines) lines[l].Keep = false;
  }
  for (const TStickyOcc& occ : stickies) {
    // all_of is true for an empty range; without the first test a sticky tag with no segment after
    // it would be dropped.
    if (!occ.Segments.empty() && std::all_of(occ.Segments.begin(), occ.Segments.end(),
                                             [&](std::size_t s) { return segments[s].Removed; })) {
      lines[occ.Line].Keep = false;
    }
  }

  std::string out;
  out.reserve(copy.size());
  for (const THlsLine& line : lines) {
    if (!line.Keep) continue;
    out.append(line.Text);
    out.append(line.LineBreak);
  }
  // When a byte-order mark was cut, `out` differs even if no segment went; `matched` is empty
  // then, so `applied` stays empty too.
  if (out != text) applied = std::move(matched);
  newText = std::move(out);
}

}  // namespace

bool DecodePlaylistBytes(std::string_view bytes, std::string& text) {
  text.clear();
  if (!IsValidUtf8(bytes)) return false;
  text.assign(bytes);
  return true;
}

void PruneHlsPlaylist(std::string_view text, const std::vector<IHlsModifierPtr>& modifiers,
                      std::vector<IHlsModifierPtr>& applied, std::string& newText) {
  // Both outputs are valid from here on, so the early returns below and in Prune need no further
  // work.
  applied.clear();
  newText.assign(text);
  if (text.empty() || modifiers.empty() || text.size() > INT_MAX) return;
  try {
    Prune(text, modifiers, applied, newText);
  } catch (const std::exception&) {
    // Matching or an allocation may throw midway; the outputs are set again so that the caller
    // sees the input text and no applied modifiers.
    applied.clear();
    newText.assign(text);
  }
}

}  // namespace veq
