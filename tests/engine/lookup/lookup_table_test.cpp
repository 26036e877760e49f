/*
 * Rule text is sorted into four lookup tables, and the tests check which table takes a rule and
 * which rules a lookup returns for a request. Most tests start from Tables, which scans a rule
 * list into one shared storage and offers what it scans to the tables in a fixed order, so the
 * first that accepts a rule keeps it. Lookups then yield rule objects, which Texts turns back into
 * rule lines for comparison, order and repeats included. Several tests repeat a lookup or add
 * after one, since a lookup changes what the tables hold internally. Others drive TIndexBuckets,
 * TTrieLookupTable or TTrieNode directly, taking from Tables at most the storage and the indexes.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/lookup/domains_lookup_table.h"
#include "engine/lookup/hostname_lookup_table.h"
#include "engine/lookup/index_buckets.h"
#include "engine/lookup/seq_scan_lookup_table.h"
#include "engine/lookup/trie_lookup_table.h"
#include "rules/url/domain_utils.h"

namespace veq {
namespace {

using enum TRequestType;
using enum THTTPMethod;

// The four tables over one scanned list, filled in the engine's order.
struct Tables {
  // Tables on one storage share its indexes, so an index recorded here can also be given to a
  // separate table or bucket built on the same storage.
  explicit Tables(const std::string& text)
      : storage(std::make_shared<TRuleStorage>(std::vector<IRuleListPtr>{
            std::make_shared<const TStringRuleList>(1, text, false, false, false)})),
        hostname(storage),
        trie(storage),
        domains(storage),
        seqScan(storage) {
    const IRuleStorageScannerPtr scanner = storage->CreateScanner(stNetworkRules);
    // Scan moves to the next rule and must succeed before GetRuleParts is called.
    while (scanner->Scan()) {
      const IIndexedStorageRulePartsPtr item = scanner->GetRuleParts();
      const TRuleParts parts = item->GetRuleParts();
      const int index = item->GetStorageIndex();
      // Stays "none" when all four TryAdd calls return false, as for «ad$unknownoption».
      std::string table = "none";
      // The chain stops at the first true, so a rule is added to one table at most. The order
      // matters: changing it could move a rule that two tables would accept, and the expected
      // placements below depend on it.
      if (hostname.TryAdd(parts, index)) {
        table = "hostname";
      } else if (trie.TryAdd(parts, index)) {
        table = "trie";
      } else if (domains.TryAdd(parts, index)) {
        table = "domains";
      } else if (seqScan.TryAdd(parts, index)) {
        table = "seqscan";
      }
      // Both vectors grow by one for a scanned rule, even if no table took it. Position i
      // therefore stands for line i of the text as long as no line is skipped by the scanner,
      // which is why tests compare the size or the whole vector.
      placed.push_back(table);
      indexes.push_back(index);
    }
  }

  // Must stay declared above the tables. Members are initialised in order of declaration, whatever
  // the initialiser list says, so tables declared first would be built from a pointer that does
  // not exist yet.
  IRuleStoragePtr storage;
  THostnameLookupTable hostname;
  TTrieLookupTable trie;
  TDomainsLookupTable domains;
  TSeqScanLookupTable seqScan;
  std::vector<std::string> placed;
  std::vector<int> indexes;
};

// Keeps the order and the duplicates of the lookup's result, so the comparisons in the tests also
// fix the order in which matches come out and how often a rule appears.
std::vector<std::string> Texts(const TNetworkRules& rules) {
  std::vector<std::string> texts;
  for (const INetworkRulePtr& rule : rules) texts.push_back(rule->GetText());
  return texts;
}

TEST(LookupTablesTest, EachRuleLandsInOneTable) {
  struct Case {
    std::string rule;
    std::string table;
  };
  const std::vector<Case> cases = {
      {"||ads.example^", "hostname"},
      {"||Ads.Example^", "hostname"},
      {"||ads.example/path", "hostname"},
      {"||a.example^/x", "hostname"},
      {"||ads.example^*x", "trie"},
      {"||example^", "trie"},
      {"||*.example.org^", "trie"},
      {"||ads.example:8080^", "trie"},
      {"https://a", "trie"},
      {"/ads/", "trie"},
      {"ws:*", "seqscan"},
      {"https://", "seqscan"},
      {"ad$domain=a.example|~b.example", "domains"},
      {"ad$domain=~a.example", "seqscan"},
      {"ad$domain=a.*", "seqscan"},
      {"ad$domain=/a\\.example/", "seqscan"},
      {"ad$unknownoption", "none"},
  };
  std::string text;
  for (const Case& c : cases) text += c.rule + "\n";
  const Tables tables(text);
  // An assertion and not an expectation: the loop below indexes placed by the case number and
  // would read past its end if a line had not been scanned.
  ASSERT_EQ(tables.placed.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].rule);
    EXPECT_EQ(tables.placed[i], cases[i].table);
  }
  // The counts add up to 16 for 17 cases, since the rule with the unknown option is in no table.
  EXPECT_EQ(tables.hostname.RulesCount(), 4);
  EXPECT_EQ(tables.trie.RulesCount(), 6);
  EXPECT_EQ(tables.domains.RulesCount(), 1);
  EXPECT_EQ(tables.seqScan.RulesCount(), 5);
}

TEST(LookupTablesTest, HostnameTableFindsRulesByDomainLevel) {
  const Tables tables("||ads.example^\n||Tracker.Example^\n||a.example^/x\n");
  // The request's host is x.ads.example while the rule names ads.example, so the match has to come
  // from a parent level of the host.
  const TRequest sub("https://x.ads.example/a", "", Script, "", GET);
  EXPECT_EQ(Texts(tables.hostname.MatchAll(sub)), std::vector<std::string>{"||ads.example^"});
  const TRequest mixed("https://tracker.example/", "", Script, "", GET);
  EXPECT_EQ(Texts(tables.hostname.MatchAll(mixed)), std::vector<std::string>{"||Tracker.Example^"});
  // The double slash is needed: «^» takes the first slash as the separator and «/x» must then
  // match the second.
  const TRequest path("https://a.example//x", "", Script, "", GET);
  EXPECT_EQ(Texts(tables.hostname.MatchAll(path)), std::vector<std::string>{"||a.example^/x"});
}

// Hosts of every shape reach their rules through their keyed levels: the request's host and
// the source's for $domain.
TEST(LookupTablesTest, HostTablesFindRulesOfEveryHostShape) {
  // The adjacent literals join into one string, so the fourth rule runs over the line break as a
  // single host of 19 labels. The request for it below puts «s.» in front, which makes 20.
  const Tables tables(
      "||192.0.2.7^\n||example.com^\n||x.example.co.uk^\n||l1.l2.l3.l4.l5.l6.l7.l8.l9.l10.l11."
      "l12.l13.l14.l15.l16.l17.example.com^\nad$domain=co.uk|example.org\n");
  ASSERT_EQ(tables.placed,
            (std::vector<std::string>{"hostname", "hostname", "hostname", "hostname", "domains"}));
  const struct {
    const char* url;
    const char* source;
    std::vector<std::string> hostname;
    std::vector<std::string> domains;
  } cases[] = {
      {"http://192.0.2.7/ad.", "", {"||192.0.2.7^"}, {}},
      {"http://192.0.2.70/", "", {}, {}},
      {"https://a.b.example.com/ad.", "https://a.b.example.com/", {"||example.com^"}, {}},
      {"https://example.com./", "", {"||example.com^"}, {}},  // the same name to DNS
      {"https://x.example.co.uk/ad.",
       "https://x.example.co.uk/",
       {"||x.example.co.uk^"},
       {"ad$domain=co.uk|example.org"}},
      {"https://ads.example/ad.", "https://www.example.org/", {}, {"ad$domain=co.uk|example.org"}},
      {"https://ads.example/ad.", "https://co.uk/", {}, {"ad$domain=co.uk|example.org"}},
      {"https://ads.example/ad.", "https://uk/", {}, {}},
      {"https://s.l1.l2.l3.l4.l5.l6.l7.l8.l9.l10.l11.l12.l13.l14.l15.l16.l17.example.com/",
       "",
       {"||example.com^",
        "||l1.l2.l3.l4.l5.l6.l7.l8.l9.l10.l11.l12.l13.l14.l15.l16.l17.example.com^"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const TRequest request(c.url, c.source, Script, "", GET);
    EXPECT_EQ(Texts(tables.hostname.MatchAll(request)), c.hostname);
    EXPECT_EQ(Texts(tables.domains.MatchAll(request)), c.domains);
  }
}

// A dead index is dropped wherever it lies in its run, the run's last slot and the whole run
// included, and the runs on either side stay apart.
TEST(LookupTablesTest, BucketsDropDeadIndexes) {
  const Tables tables(
      "||ads.example^$unknownoption\n||ads.example^\n||b.example^\n||b.example^$unknownoption\n"
      "||c.example^$unknownoption\n||d.example^\n||d.example^$unknownoption\n||d.example^$image\n"
      "||d.example^$script\n||d.example^$unknownoption\n");
  ASSERT_EQ(tables.placed, std::vector<std::string>(10, "hostname"));
  struct Case {
    std::string added;  // the text each line is added under
    std::string host;
    // Positions in the text above, counted from 0, in the order of adding.
    std::vector<int> lines;
    // Lines whose indexes remain after the lookups. A live rule need not match the request.
    std::vector<int> live;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {"Ads.Example", "ads.example", {0, 1}, {1}, {"||ads.example^"}},
      {"b.example", "b.example", {2, 3}, {2}, {"||b.example^"}},
      {"c.example", "c.example", {4}, {}, {}},
      {"d.example",
       "d.example",
       {5, 6, 7, 8, 9},
       {5, 7, 8},
       {"||d.example^", "||d.example^$script"}},
  };
  // Translates line numbers into storage indexes, which is what the buckets hold and return. The
  // two numberings need not agree.
  const auto indexes = [&](const std::vector<int>& lines) {
    std::vector<int> result;
    for (const int line : lines) result.push_back(tables.indexes[line]);
    return result;
  };
  TIndexBuckets buckets(tables.storage);
  // All hosts are added before the first lookup, so the runs are laid out together and dropping
  // from one could damage its neighbours if the borders were wrong.
  for (const Case& c : cases) {
    for (const int line : c.lines) buckets.Add(c.added, tables.indexes[line]);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // Dead indexes are still listed here. They go during Resolve, when the rules are fetched, and
    // not when they are added or listed.
    EXPECT_EQ(buckets.IndexesOf(c.host), indexes(c.lines));
    const TRequest request("https://" + c.host + "/", "", Script, "", GET);
    // Resolve works on a span of host keys and not on names. A span of one key limits the lookup
    // to this host's own run, with no parent levels.
    const std::uint64_t key = THostTails::KeyOf(c.host);
    // The first pass meets the dead indexes, the second works on what the first left behind. The
    // result vector is declared inside the loop so that a pass starts empty.
    for (int pass = 0; pass < 2; ++pass) {
      TNetworkRules found;
      buckets.Resolve({&key, 1}, request, found);
      EXPECT_EQ(Texts(found), c.found);
    }
    EXPECT_EQ(buckets.IndexesOf(c.host), indexes(c.live));
  }
  const TRequest request("https://ads.example/", "", Script, "", GET);
  EXPECT_EQ(Texts(tables.hostname.MatchAll(request)), std::vector<std::string>{"||ads.example^"});
}

// Runs of every size, the largest beyond what a byte counts, among hundreds of hosts (many
// share a home entry, and runs lie at both ends of the slot array): each host keeps its indexes
// in the order of adding, before and after a layout that grows the array.
TEST(LookupTablesTest, BucketsKeepEveryRunWhole) {
  // The storage is empty and the indexes are made-up numbers with no rules behind them. That works
  // because this test only adds and lists indexes and never calls Resolve.
  TIndexBuckets buckets(Tables("").storage);
  std::map<std::string, std::vector<int>> expected;
  int next = 0;
  // Numbers rise by one across all hosts and never repeat, so an index that strays into another
  // host's run, or changes places within its own, shows up in the comparison.
  const auto add = [&](const std::string& host) {
    buckets.Add(host, next);
    expected[host].push_back(next++);
  };
  const auto check = [&] {
    for (const auto& [host, indexes] : expected)
      EXPECT_EQ(buckets.IndexesOf(host), indexes) << host;
    // Hosts that were never added, each close to one that was: the h numbers stop at 699, the runs
    // at 5, and «example» is the parent of all the others.
    for (const std::string host : {"h700.example", "run6.example", "example"}) {
      EXPECT_TRUE(buckets.IndexesOf(host).empty()) << host;
    }
  };
  for (int size = 1; size <= 5; ++size) {
    for (int i = 0; i < size; ++i) add("run" + std::to_string(size) + ".example");
  }
  // Adds are interleaved, so a run must be gathered from scattered places. 2100 adds over 700
  // hosts give each h host three indexes, 700 apart, and big.example gets 300, one for every
  // seventh i.
  for (int i = 0; i < 2100; ++i) {
    add("h" + std::to_string(i % 700) + ".example");
    if (i % 7 == 0) add("big.example");
  }
  check();
  // These come after the lookups in check, so the existing runs have to be laid out again together
  // with 300 new hosts. big.example grows from 300 indexes to 600.
  for (int i = 0; i < 300; ++i) {
    add("big.example");
    add("new" + std::to_string(i) + ".example");
  }
  // Makes a run of one into a run of two.
  add("run1.example");
  check();
}

// A layout after a lookup keeps the earlier indexes of a key before the new ones, whether the
// array grows or not.
TEST(LookupTablesTest, BucketsTakeIndexesAfterALookup) {
  TIndexBuckets buckets(Tables("").storage);
  buckets.Add("ads.example", 1);
  buckets.Add("b.example", 2);
  // This lookup in the middle is the point of the test: indexes 1 and 2 are already laid out when
  // the later adds arrive.
  EXPECT_EQ(buckets.IndexesOf("ads.example"), std::vector<int>{1});
  buckets.Add("ads.example", 3);
  for (int i = 0; i < 100; ++i) buckets.Add("host" + std::to_string(i) + ".example", 100 + i);
  // A different letter case must reach the same run, so the index 4 joins 1 and 3.
  buckets.Add("Ads.Example", 4);
  EXPECT_EQ(buckets.IndexesOf("ads.example"), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(buckets.IndexesOf("b.example"), std::vector<int>{2});
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(buckets.IndexesOf("host" + std::to_string(i) + ".example"),
              std::vector<int>{100 + i});
  }
  EXPECT_TRUE(buckets.IndexesOf("c.example").empty());
  // Once more with room to spare: no entry moves.
  buckets.Add("b.example", 5);
  EXPECT_EQ(buckets.IndexesOf("b.example"), (std::vector<int>{2, 5}));
  EXPECT_EQ(buckets.IndexesOf("ads.example"), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(buckets.IndexesOf("host99.example"), std::vector<int>{199});
}

TEST(LookupTablesTest, TrieFindsShortcutsAnywhereInTheUrl) {
  const Tables tables("/ads/\nabc$script\nabd$script\nab_x\n");
  const TRequest request("https://x.example/ads/abc/ads/abd", "", Script, "", GET);
  // Matches come in the order of their place in the URL, and a rule is reported again for each
  // place its shortcut occurs: «/ads/» stands there twice. «ab_x» shares only its start with the
  // URL's text and is absent.
  EXPECT_EQ(Texts(tables.trie.MatchAll(request)),
            (std::vector<std::string>{"/ads/", "abc$script", "/ads/", "abd$script"}));
  // The shortcut «abc» is in this URL too, but the $script option refuses an Image request.
  // Finding a shortcut does not suffice for a match.
  const TRequest image("https://x.example/abc", "", Image, "", GET);
  EXPECT_TRUE(tables.trie.MatchAll(image).empty());
}

TEST(LookupTablesTest, TrieWalksToTheEndsOfTheUrl) {
  const Tables tables("/ads\n/ads/banner\n.gif\nbanner.gifx\n");
  struct Case {
    std::string url;
    std::vector<std::string> found;
  };
  // «banner.gifx» is never found, though the first URL ends one unit short of it: the walk must
  // stop at the end of the text. The last URL puts a two-byte UTF-8 letter before the shortcut,
  // and the bytes above 127 must not disturb what follows.
  const std::vector<Case> cases = {
      {"https://x.example/ads/banner.gif",
       {"/ads", "/ads/banner", ".gif"}},    // nested shortcuts, the shallower first
      {"https://x.example/ads", {"/ads"}},  // a shortcut that ends the URL
      {"https://x.example/ad", {}},         // the URL ends inside a label
      {"https://x.example/ADS/Banner", {"/ads", "/ads/banner"}},
      {"https://x.example/\xC3\xA9/ads", {"/ads"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const TRequest request(c.url, "", Image, "", GET);
    EXPECT_EQ(Texts(tables.trie.MatchAll(request)), c.found);
  }
}

// Shortcuts of three units and of four or more pass through different prefix filters; a walk
// that starts past its first four units must not pass over a three-unit shortcut.
TEST(LookupTablesTest, TrieFindsThreeAndFourUnitShortcutsAtEveryPosition) {
  const Tables tables("xyz$image\nwxyz$image\nxyzw5$image\n");
  // Confirms that all the rules are in the trie, so that a missing match below cannot come from a
  // rule placed in another table.
  ASSERT_EQ(tables.trie.RulesCount(), 3);
  struct Case {
    std::string url;
    std::vector<std::string> found;
  };
  // «xyz» starts one unit inside «wxyz», so both are reported, the earlier start first. In
  // «wxyzw5» the second position yields two rules, «xyz» and the longer «xyzw5». The URL that is
  // just «xyz» is shorter than four units as a whole.
  const std::vector<Case> cases = {
      {"https://a.example/xyz", {"xyz$image"}},                 // three units that end the URL
      {"https://a.example/wxyz", {"wxyz$image", "xyz$image"}},  // four units that end it
      {"https://a.example/wxyz/q", {"wxyz$image", "xyz$image"}},
      {"https://a.example/wxy", {}},
      {"xyz", {"xyz$image"}},
      {"https://a.example/xyzw5", {"xyz$image", "xyzw5$image"}},  // four units past a shortcut
      {"https://a.example/wxyzw5", {"wxyz$image", "xyz$image", "xyzw5$image"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const TRequest request(c.url, "", Image, "", GET);
    EXPECT_EQ(Texts(tables.trie.MatchAll(request)), c.found);
  }
}

// Positions are tested again on the first 12, 8 or 4 units of the shortcuts that have them;
// the «/trk» shortcuts share their first four and eight units, none is shorter than eight, and
// URLs end at and inside each size.
TEST(LookupTablesTest, TrieFindsShortcutsOfEverySizeSharingTheirStart) {
  // The lengths are 8, 10, 12, 13, 6 and 7 units, so they fall on both sides of the sizes 8 and
  // 12. The two «/adv» shortcuts share their first four units and are shorter than eight.
  const Tables tables("/trk/pix\n/trkq12345\n/trk/beacon.\n/trk/pixel.gi\n/adv1x\n/advert\n");
  ASSERT_EQ(tables.trie.RulesCount(), 6);
  struct Case {
    std::string url;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {"/trk/pixel.gi", {"/trk/pix", "/trk/pixel.gi"}},  // at the start of the text
      {"https://a.example/trk/pixel.gi", {"/trk/pix", "/trk/pixel.gi"}},
      {"https://a.example/trk/pixel.gif?x", {"/trk/pix", "/trk/pixel.gi"}},
      {"https://a.example/trk/pixel.g", {"/trk/pix"}},
      {"https://a.example/trk/beacon.", {"/trk/beacon."}},  // twelve units left
      {"https://a.example/trk/beacon", {}},
      {"https://a.example/trk/pix", {"/trk/pix"}},  // eight units left
      {"https://a.example/trk/pi", {}},
      {"https://a.example/trkq12345/trk/pix", {"/trkq12345", "/trk/pix"}},
      {"https://a.example/trkq1234", {}},
      {"https://a.example/adv1x", {"/adv1x"}},  // five units left
      {"https://a.example/advert/adv1x?", {"/advert", "/adv1x"}},
      {"https://a.example/adv1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const TRequest request(c.url, "", Image, "", GET);
    EXPECT_EQ(Texts(tables.trie.MatchAll(request)), c.found);
  }
}

// Shortcuts that share their start branch at several depths, siblings after a sibling's subtree;
// a URL holds several of them, ends on one or one unit short of one, or begins with one.
TEST(LookupTablesTest, TrieFindsShortcutsAlongSharedBranches) {
  // The text holds three families, «/ad», «trac» and «/banner/», whose members part at different
  // depths. The requests below are all of type Image, so the $image on the first rule never
  // refuses.
  const Tables tables(
      "/ad$image\n/ads-\n/ads-a1\n/ads-a2x\n/ads-b\n/adx.js\n/adx.jsonp\ntrac\ntrack.\ntracker/\n"
      "/banner/300x250\n/banner/300x250.gif\n/banner/728\n");
  ASSERT_EQ(tables.trie.RulesCount(), 13);
  struct Case {
    std::string url;
    std::vector<std::string> found;
  };
  // In the URL with «/ads-b/adx.jsonp», «/ad» matches at both path segments and is listed twice.
  // «/tracker» without its final slash gives only «trac», since neither «track.» nor «tracker/» is
  // complete.
  const std::vector<Case> cases = {
      {"/ads-a1", {"/ad$image", "/ads-", "/ads-a1"}},
      {"/ad", {"/ad$image"}},
      {"tracker/", {"trac", "tracker/"}},
      {"https://x.example/ads-a2x", {"/ad$image", "/ads-", "/ads-a2x"}},
      {"https://x.example/ads-a2", {"/ad$image", "/ads-"}},
      {"https://x.example/ads-b/adx.jsonp",
       {"/ad$image", "/ads-", "/ads-b", "/ad$image", "/adx.js", "/adx.jsonp"}},
      {"https://x.example/adx.json", {"/ad$image", "/adx.js"}},
      {"https://x.example/tracker", {"trac"}},
      {"https://x.example/track.js?u=/tracker/", {"trac", "track.", "trac", "tracker/"}},
      {"https://x.example/banner/300x250.gif", {"/banner/300x250", "/banner/300x250.gif"}},
      {"https://x.example/banner/300x250.gi", {"/banner/300x250"}},
      {"https://x.example/banner/300x25", {}},
      {"https://x.example/banner/728", {"/banner/728"}},
      {"https://x.example/banner/72", {}},
      {"https://x.example/a", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const TRequest request(c.url, "", Image, "", GET);
    EXPECT_EQ(Texts(tables.trie.MatchAll(request)), c.found);
  }
}

// A slot that has fetched its rule refuses requests by the rule's type and party options
// without asking the rule: the first lookup asks every rule, the second the slots, and both
// answer alike.
TEST(LookupTablesTest, TrieSlotsRefuseAsTheirRulesDo) {
  const Tables tables(
      "/banner$image\n/banner$~image\n/banner$third-party\n/banner$~third-party\n"
      "/banner$image,script,~script\n/banner\n");
  ASSERT_EQ(tables.trie.RulesCount(), 6);
  struct Case {
    TRequestType type;
    std::string source;
    std::vector<std::string> found;
  };
  // A page on a.example is first party to the requested URL and one on b.example is third party.
  // In «$image,script,~script» the exclusion wins over the inclusion, so the rule applies to Image
  // and is refused for Script.
  const std::vector<Case> cases = {
      {Image,
       "https://a.example/",
       {"/banner$image", "/banner$~third-party", "/banner$image,script,~script", "/banner"}},
      {Image,
       "https://b.example/",
       {"/banner$image", "/banner$third-party", "/banner$image,script,~script", "/banner"}},
      {Script, "https://a.example/", {"/banner$~image", "/banner$~third-party", "/banner"}},
      {Script, "https://b.example/", {"/banner$~image", "/banner$third-party", "/banner"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + std::to_string(static_cast<int>(c.type)));
    const TRequest request("https://a.example/banner.png", c.source, c.type, "", GET);
    // The repeated call is intended. The cases share one table, so after the first case the slots
    // have been filled by earlier lookups, and the answers must not depend on that.
    EXPECT_EQ(Texts(tables.trie.MatchAll(request)), c.found);
    EXPECT_EQ(Texts(tables.trie.MatchAll(request)), c.found);
  }
}

// The buckets' slots refuse as the trie's do, for hosts and for $domain pages alike.
TEST(LookupTablesTest, BucketSlotsRefuseAsTheirRulesDo) {
  // The last two rules have no host of their own and are found through the page. Their pattern
  // «/b» occurs in the requested «/banner.png».
  const Tables tables(
      "||ads.example^$image\n||ads.example^$~image\n||ads.example^$third-party\n"
      "||ads.example^$~third-party\n||ads.example^$image,script,~script\n||ads.example^\n"
      "/b$image,domain=a.example\n/b$third-party,domain=a.example\n");
  ASSERT_EQ(tables.hostname.RulesCount(), 6);
  ASSERT_EQ(tables.domains.RulesCount(), 2);
  struct Case {
    TRequestType type;
    std::string source;
    std::vector<std::string> hostname;
    std::vector<std::string> domains;
  };
  // With ads.example as the page, the request is first party and the $domain rules do not apply.
  // With a.example it is third party and both are candidates, but a Script request is refused by
  // the one with $image.
  const std::vector<Case> cases = {
      {Image,
       "https://ads.example/",
       {"||ads.example^$image", "||ads.example^$~third-party",
        "||ads.example^$image,script,~script", "||ads.example^"},
       {}},
      {Image,
       "https://a.example/",
       {"||ads.example^$image", "||ads.example^$third-party", "||ads.example^$image,script,~script",
        "||ads.example^"},
       {"/b$image,domain=a.example", "/b$third-party,domain=a.example"}},
      {Script,
       "https://ads.example/",
       {"||ads.example^$~image", "||ads.example^$~third-party", "||ads.example^"},
       {}},
      {Script,
       "https://a.example/",
       {"||ads.example^$~image", "||ads.example^$third-party", "||ads.example^"},
       {"/b$third-party,domain=a.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + std::to_string(static_cast<int>(c.type)));
    const TRequest request("https://ads.example/banner.png", c.source, c.type, "", GET);
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(Texts(tables.hostname.MatchAll(request)), c.hostname);
      EXPECT_EQ(Texts(tables.domains.MatchAll(request)), c.domains);
    }
  }
}

// A large bucket refuses «||host/path» rules by the URL's runs of four units once they are
// fetched: the first lookup asks every rule, the second the slots, and both answer alike.
TEST(LookupTablesTest, LargeBucketsRefuseByTheShortcutsEnd) {
  // All six rules name the same host and so share one bucket, which makes it big enough for the
  // check on the URL's text. The plain host rule has no path to check and must be found in every
  // case.
  const Tables tables(
      "||ads.example/a1^\n||ads.example/b22/\n||ads.example/c333\n||ads.example^\n"
      "||ads.example/x\n||ads.example/pix*.gif\n");
  ASSERT_EQ(tables.hostname.RulesCount(), 6);
  struct Case {
    std::string url;
    std::vector<std::string> found;
  };
  // In the URL with the query, «ads.example/a1» does occur, but not at the host where «||» anchors
  // it. The text check can therefore only refuse a rule, and the rule itself must still decide.
  // «/b22/c333» shows the same for a path that does not follow the host directly.
  const std::vector<Case> cases = {
      {"https://ads.example/a1", {"||ads.example/a1^", "||ads.example^"}},
      {"https://ads.example/b22/c333", {"||ads.example/b22/", "||ads.example^"}},
      {"https://ads.example/c3333", {"||ads.example/c333", "||ads.example^"}},
      {"https://cdn.ads.example/x?y", {"||ads.example^", "||ads.example/x"}},
      {"https://ads.example/pix1.gif", {"||ads.example^", "||ads.example/pix*.gif"}},
      {"https://ads.example/q?u=ads.example/a1", {"||ads.example^"}},
      {"https://ads.example/", {"||ads.example^"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const TRequest request(c.url, "", Image, "", GET);
    EXPECT_EQ(Texts(tables.hostname.MatchAll(request)), c.found);
    EXPECT_EQ(Texts(tables.hostname.MatchAll(request)), c.found);
  }
}

// A node with more children than one word of keys holds: each is found, a unit that is no
// child's is not, whichever word of keys it falls in.
TEST(LookupTablesTest, TrieFindsEveryChildOfAWideNode) {
  // Twenty letters, a to t, become the children of the node reached by «/w».
  const std::string units = "abcdefghijklmnopqrst";
  std::string text;
  for (const char unit : units) text += std::string("/w") + unit + "z\n";
  const Tables tables(text);
  ASSERT_EQ(tables.trie.RulesCount(), static_cast<int>(units.size()));
  for (const char unit : units) {
    const std::string shortcut = std::string("/w") + unit + "z";
    SCOPED_TRACE(shortcut);
    const TRequest request("https://x.example" + shortcut, "", Image, "", GET);
    EXPECT_EQ(Texts(tables.trie.MatchAll(request)), std::vector<std::string>{shortcut});
  }
  // Neither unit is a child: «u» comes just after the last letter and «0» before the first, so
  // keys outside both ends of the range are tried.
  for (const std::string url : {"https://x.example/wuz", "https://x.example/w0z"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(tables.trie.MatchAll(TRequest(url, "", Image, "", GET)).empty());
  }
}

// A lookup lets the tree go; the rules added before it, nested in one path, come back with it.
TEST(LookupTablesTest, TrieTakesRulesAfterALookup) {
  const Tables tables("/ads/\n/ads/track\n/track.\n");
  // A second, empty trie on the same storage. The test controls when rules enter it, while the
  // constructor of Tables has already filled the other one.
  TTrieLookupTable trie(tables.storage);
  const TRequest request("https://x.example/ads/track.js", "", Script, "", GET);
  TRuleParts parts;
  // Repeats the first two lines of the text above. Parts and index must belong to the same rule,
  // because the shortcut comes from the parts while the returned rule is fetched from the storage
  // by index.
  const char* const texts[] = {"/ads/", "/ads/track"};
  for (const int line : {0, 1}) {
    ASSERT_TRUE(ParseRuleParts(texts[line], parts, false, false));
    ASSERT_TRUE(trie.TryAdd(parts, tables.indexes[line]));
  }
  EXPECT_EQ(Texts(trie.MatchAll(request)), (std::vector<std::string>{"/ads/track", "/ads/"}));
  // Added when the trie has already answered a lookup. It matches at the second slash of
  // «/ads/track.js», inside the text of the nested rules, which have to be found as before.
  ASSERT_TRUE(ParseRuleParts("/track.", parts, false, false));
  ASSERT_TRUE(trie.TryAdd(parts, tables.indexes[2]));
  EXPECT_EQ(Texts(trie.MatchAll(request)),
            (std::vector<std::string>{"/ads/track", "/ads/", "/track."}));
}

TEST(LookupTablesTest, BucketsFindEveryHostOfALargeTable) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "||host" + std::to_string(i) + ".example^\n";
  const Tables tables(text);
  ASSERT_EQ(tables.hostname.RulesCount(), 3000);
  // Every seventh host is a sample of 429 out of 3000. The «a.» in front of the host makes the
  // lookup go through a parent level.
  for (int i = 0; i < 3000; i += 7) {
    const std::string host = "host" + std::to_string(i) + ".example";
    SCOPED_TRACE(host);
    const TRequest request("https://a." + host + "/", "", Script, "", GET);
    EXPECT_EQ(Texts(tables.hostname.MatchAll(request)),
              std::vector<std::string>{"||" + host + "^"});
  }
  // The first number that was not added. Its name begins like that of host300, which is in the
  // table.
  const TRequest other("https://host3000.example/", "", Script, "", GET);
  EXPECT_TRUE(tables.hostname.MatchAll(other).empty());
}

// Inserting «abd» after «abc» splits the node into «ab» with children «c» and «d». The insert of
// «ab» then puts its index on the node made by the split, and «abcde» hangs «de» below «c». Labels
// hold only the part below the parent.
TEST(TrieNodeTest, SplitsAndSharesNodes) {
  TTrieNode root{std::string()};
  root.Insert("abc", 0, 1);
  root.Insert("abd", 0, 2);
  root.Insert("ab", 0, 3);
  root.Insert("abcde", 0, 4);
  const TTrieNode* ab = root.FindChild('a');
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(ab->Label(), "ab");
  EXPECT_EQ(ab->Indexes(), std::vector<int>{3});
  ASSERT_NE(ab->FindChild('c'), nullptr);
  EXPECT_EQ(ab->FindChild('c')->Label(), "c");
  EXPECT_EQ(ab->FindChild('c')->Indexes(), std::vector<int>{1});
  EXPECT_EQ(ab->FindChild('d')->Indexes(), std::vector<int>{2});
  // A child is looked up by the first unit of its label, so 'd' finds «de».
  EXPECT_EQ(ab->FindChild('c')->FindChild('d')->Label(), "de");
}

TEST(LookupTablesTest, DomainsTableUsesHostAndSource) {
  const Tables tables("ad$domain=a.example|~b.example\nxy$domain=Page.Example\n");
  // The page belongs to the second rule, but its pattern «xy» is not in the URL, and the first
  // rule has the pattern but names another page. A match needs both from the same rule.
  const TRequest fromPage("https://cdn.example/ad.js", "https://www.page.example/", Script, "",
                          GET);
  EXPECT_EQ(Texts(tables.domains.MatchAll(fromPage)), std::vector<std::string>{});
  const TRequest xy("https://cdn.example/xy.js", "https://www.page.example/", Script, "", GET);
  EXPECT_EQ(Texts(tables.domains.MatchAll(xy)), std::vector<std::string>{"xy$domain=Page.Example"});
  // The request's own host is a.example, which must not stand in for a page when the source is
  // empty.
  const TRequest noSource("https://a.example/ad.js", "", Script, "", GET);
  EXPECT_TRUE(tables.domains.MatchAll(noSource).empty());
  const TRequest onA("https://a.example/ad.js", "https://a.example/", Script, "", GET);
  EXPECT_EQ(Texts(tables.domains.MatchAll(onA)),
            std::vector<std::string>{"ad$domain=a.example|~b.example"});
}

TEST(LookupTablesTest, SeqScanTableTakesAnIndexOnce) {
  Tables tables("ws:*\n");
  ASSERT_EQ(tables.placed, std::vector<std::string>{"seqscan"});
  // The constructor has already added this index, so a second attempt must return false, and the
  // lookup below must still give the rule once.
  EXPECT_FALSE(tables.seqScan.TryAdd(TRuleParts{}, tables.indexes[0]));
  const TRequest request("ws://x.example/", "", WebSocket, "", GET);
  EXPECT_EQ(Texts(tables.seqScan.MatchAll(request)), std::vector<std::string>{"ws:*"});
}

}  // namespace
}  // namespace veq
