/*
 * Checks the HLS rule value and the playlist work built on it, mostly with tables of cases run
 * under SCOPED_TRACE, so that a failure names its row. The modifier is first tried alone, against
 * a URI line and the tags in force for it. The playlist tests then decode bytes and prune whole
 * texts through the Prune and Hls helpers. Modifiers travel as shared pointers, so the list of
 * applied ones is compared by identity, not by value.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rules/content/hls_playlist.h"
#include "rules/modifiers/hls_modifier.h"
#include "tests/rules/rules_error.h"

namespace veq {
namespace {

using test::kNoError;
using test::RulesErrorOf;

// A value that starts with a slash is read as a regular expression, and an unescaped slash closes
// it. So /a/b/ is refused while /a\/b/ passes, and in /ad/tit the second "t" is a repeated flag.
// An empty value is an error for a blocking rule but is accepted for an allowlist rule.
TEST(HlsModifierTest, RefusesInvalidValues) {
  const struct {
    const char* value;
    bool isAllowlist;
    const char* message;
  } cases[] = {
      {"", false, "Invalid $hls rule, value must not be empty"},
      {"", true, kNoError},
      {"/a/b/", false, "Invalid $hls regexp value: \"/a/b/\""},
      {"/ad", false, "Invalid $hls regexp value: \"/ad\""},
      {"/", false, "Invalid $hls regexp value: \"/\""},
      {"/ad/x", false, "Invalid $hls regular expression flags: \"x\""},
      {"/ad/ii", false, "Invalid $hls regular expression flags: \"ii\""},
      {"/ad/tit", false, "Invalid $hls regular expression flags: \"tit\""},
      {"/(ad/", false, "Invalid regular expression: \"(ad\""},
      {"/a\\/b/", false, kNoError},
      {"/ad/it", false, kNoError},
      {"//", false, kNoError},
      {"*/midroll/*", false, kNoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RulesErrorOf([&] { THlsModifier(c.value, c.isAllowlist); }), c.message);
  }
}

TEST(HlsModifierTest, MatchesSegments) {
  const std::vector<std::string_view> tags = {"#EXTINF:5,Advert break", "#EXT-X-KEY:METHOD=NONE"};
  const struct {
    const char* value;
    const char* uri;
    bool matches;
  } cases[] = {
      {"/ad-segment/", "https://cdn.example/ad-segment/1.ts", true},
      {"/ad-segment/", "https://cdn.example/main/1.ts", false},
      {"/AD-SEGMENT/", "ad-segment/1.ts", false},
      {"/AD-SEGMENT/i", "ad-segment/1.ts", true},
      {"/a\\/b/", "x/a/b/1.ts", true},
      {"/a\\,b/", "a,b.ts", true},
      {"/advert/t", "main/1.ts", false},  // case-sensitive without "i"
      {"/ADVERT/it", "main/1.ts", true},
      {"/method=none/it", "main/1.ts", true},  // the sticky tags count
      {"/main/t", "main/1.ts", false},         // with "t", the URI line does not
      {"*/midroll/*", "https://cdn.example/midroll/1.ts", true},
      {"*/midroll/*", "midroll/1.ts", false},
      {"*/midroll/*", "/midroll/1.ts", true},  // a relative URI line as it stands
      {"||ads.example^", "https://ads.example/seg.ts", true},
      {"||ads.example^", "https://cdn.example/seg.ts", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.uri);
    EXPECT_EQ(THlsModifier(c.value, false).Matches(c.uri, tags), c.matches);
  }
  // An allowlist modifier matches no segment, even when its expression fits: /x/ would find the x
  // in x.ts if the rule were a blocking one.
  EXPECT_FALSE(THlsModifier("", true).Matches("x.ts", tags));
  EXPECT_FALSE(THlsModifier("/x/", true).Matches("x.ts", tags));
  // The value comes back as written, with its backslash, rather than as the unescaped pattern.
  EXPECT_EQ(THlsModifier("/x\\/y/", false).GetValue(), "/x\\/y/");
}

// Several refused rows have the right shape but a bad code point: E0 9F BF would give U+07FF,
// which has a two-byte form, and F4 90 80 80 would give U+110000, past the last code point. The
// byte order mark is valid here and stays in the decoded text.
TEST(HlsPlaylistTest, DecodesOnlyWellFormedUtf8) {
  const struct {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"empty", "", true},
      {"ascii", "#EXTM3U\n", true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"byte order mark", "\xEF\xBB\xBF#EXTM3U", true},
      {"lone continuation", "a\x80", false},
      {"overlong", "\xC0\xAF", false},
      {"C1 lead", "\xC1\xBF", false},
      {"overlong three", "\xE0\x9F\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"overlong four", "\xF0\x8F\xBF\xBF", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"truncated at the end", "ok\xE2\x82", false},
      {"Latin-1", "caf\xE9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts non-empty, so a failed decode has to clear it for the row to pass.
    std::string text = "stale";
    EXPECT_EQ(DecodePlaylistBytes(c.bytes, text), c.ok);
    EXPECT_EQ(text, c.ok ? c.bytes : "");
  }
}

struct TPruned {
  std::string text;
  std::vector<IHlsModifierPtr> applied;
};

TPruned Prune(const std::string& text, const std::vector<IHlsModifierPtr>& modifiers) {
  TPruned result;
  PruneHlsPlaylist(text, modifiers, result.applied, result.text);
  return result;
}

IHlsModifierPtr Hls(const char* value) { return std::make_shared<THlsModifier>(value, false); }

// A segment is its URI line plus the tags gathered since the previous one. Key and date range tags
// are sticky: they cover the segments after them until the next tag of their kind. In the date
// range row, advert-1 covers c.ts and d.ts, so both go along with the tag, while "show" takes over
// for e.ts, which stays.
TEST(HlsPlaylistTest, RemovesMatchingSegmentsWithTheirTags) {
  const struct {
    const char* name;
    const char* value;
    const char* before;
    const char* after;
  } cases[] = {
      {"segment tags go with their URI line", "/ad-segment/",
       "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n"
       "#EXTINF:9.0,\nmain/1.ts\n"
       "#EXT-X-DISCONTINUITY\n#EXT-X-BYTERANGE:100@0\n#EXTINF:5.0,\nad-segment/1.ts\n"
       "#EXTINF:9.0,\nmain/2.ts\n#EXT-X-ENDLIST\n",
       "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n"
       "#EXTINF:9.0,\nmain/1.ts\n"
       "#EXTINF:9.0,\nmain/2.ts\n#EXT-X-ENDLIST\n"},
      {"titles and date ranges in any case", "/ADVERT/it",
       "#EXTM3U\n#EXTINF:5,Advert\na.ts\n#EXTINF:5,\nb.ts\n"
       "#EXT-X-DATERANGE:ID=\"advert-1\"\n#EXTINF:5,\nc.ts\n#EXTINF:5,\nd.ts\n"
       "#EXT-X-DATERANGE:ID=\"show\"\n#EXTINF:5,\ne.ts\n",
       "#EXTM3U\n#EXTINF:5,\nb.ts\n#EXT-X-DATERANGE:ID=\"show\"\n#EXTINF:5,\ne.ts\n"},
      {"a sticky tag goes when all its segments go", "/ad/",
       "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n#EXTINF:5,\nad1.ts\n#EXTINF:5,\nad2.ts\n"
       "#EXTINF:5,\nad3.ts\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:5,\nmain.ts\n",
       "#EXTM3U\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:5,\nmain.ts\n"},
      {"a sticky tag stays while one of its segments stays", "/ad/",
       "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128\n#EXTINF:5,\nad1.ts\n#EXTINF:5,\nmain.ts\n"
       "#EXTINF:5,\nad2.ts\n",
       "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128\n#EXTINF:5,\nmain.ts\n"},
      {"a sticky tag that covers no segment stays", "/ad/",
       "#EXTM3U\n#EXTINF:5,\nad.ts\n#EXT-X-MAP:URI=\"init.mp4\"\n",
       "#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n"},
      {"line breaks stay as they were", "/ad/",
       "#EXTM3U\r\n#EXTINF:5,\r\nad.ts\r\n#EXTINF:5,\rmain.ts\n#EXT-X-ENDLIST",
       "#EXTM3U\r\n#EXTINF:5,\rmain.ts\n#EXT-X-ENDLIST"},
      {"a master playlist loses the matching variant", "/ads/",
       "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nmain/low.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=2000\nads/high.m3u8\n",
       "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nmain/low.m3u8\n"},
      {"a URL pattern on the URI line", "*/midroll/*",
       "#EXTM3U\n#EXTINF:5,\nhttps://cdn.example/midroll/1.ts\n#EXTINF:5,\n/show/1.ts\n",
       "#EXTM3U\n#EXTINF:5,\n/show/1.ts\n"},
      {"comments and unknown tags stay, pending tags at the end too", "/ad/",
       "#EXTM3U\n# note\n#EXT-X-CUSTOM:1\n#EXTINF:5,\nad.ts\n\n#EXTINF:5,\n",
       "#EXTM3U\n# note\n#EXT-X-CUSTOM:1\n\n#EXTINF:5,\n"},
      {"the byte order mark goes with a change", "/ad/",
       "\xEF\xBB\xBF#EXTM3U\n#EXTINF:5,\nad.ts\n#EXTINF:5,\nmain.ts\n",
       "#EXTM3U\n#EXTINF:5,\nmain.ts\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Held in a variable because the applied list must contain this very pointer; a second
    // modifier with the same value would not compare equal.
    const IHlsModifierPtr modifier = Hls(c.value);
    const TPruned pruned = Prune(c.before, {modifier});
    EXPECT_EQ(pruned.text, c.after);
    EXPECT_EQ(pruned.applied, std::vector<IHlsModifierPtr>{modifier});
  }
}

// The first line must be exactly #EXTM3U: one trailing space makes the text something other than a
// playlist, and it comes back untouched. A byte order mark before the header is allowed, and is
// dropped even though no segment is removed.
TEST(HlsPlaylistTest, LeavesOtherTextsAlone) {
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"no playlist header", "#EXTINF:5,\nad.ts\n", "#EXTINF:5,\nad.ts\n"},
      {"a header with a trailing space", "#EXTM3U \n#EXTINF:5,\nad.ts\n",
       "#EXTM3U \n#EXTINF:5,\nad.ts\n"},
      {"empty", "", ""},
      {"nothing matches", "#EXTM3U\n#EXTINF:5,\nmain.ts\n", "#EXTM3U\n#EXTINF:5,\nmain.ts\n"},
      {"nothing matches, byte order mark dropped", "\xEF\xBB\xBF#EXTM3U\nmain.ts",
       "#EXTM3U\nmain.ts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TPruned pruned = Prune(c.before, {Hls("/ad/")});
    EXPECT_EQ(pruned.text, c.after);
    EXPECT_TRUE(pruned.applied.empty());
  }
  // With no modifier, or with a null one, the ad.ts line that /ad/ would match stays, so a null
  // entry is skipped rather than called.
  EXPECT_EQ(Prune("#EXTM3U\nad.ts\n", {}).text, "#EXTM3U\nad.ts\n");
  EXPECT_EQ(Prune("#EXTM3U\nad.ts\n", {nullptr}).text, "#EXTM3U\nad.ts\n");
}

// The /b/ rule takes both ab.ts and b.ts yet is listed once. The /zzz/ rule matches nothing, the
// allowlist rule is not applied although it fits a.ts, and the null entry is passed over, so two
// of the five entries are reported.
TEST(HlsPlaylistTest, ReportsEachAppliedModifierOnceInOrder) {
  const IHlsModifierPtr b = Hls("/b/");
  const IHlsModifierPtr a = Hls("/a/");
  const IHlsModifierPtr none = Hls("/zzz/");
  const IHlsModifierPtr allow = std::make_shared<THlsModifier>("/a/", true);
  const TPruned pruned = Prune("#EXTM3U\nx.ts\nab.ts\nb.ts\na.ts\n", {none, b, allow, nullptr, a});
  EXPECT_EQ(pruned.text, "#EXTM3U\nx.ts\n");
  EXPECT_EQ(pruned.applied, (std::vector<IHlsModifierPtr>{b, a}));
}

}  // namespace
}  // namespace veq
