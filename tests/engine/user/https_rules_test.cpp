/*
 * Exercises the set of hosts excluded from HTTPS filtering, which is built from a resource of
 * built-in hosts plus the user's changes kept in a JSON file. Modify updates the set and, when
 * asked, records the change in that file; a new object then starts from the built-in hosts, takes
 * out the "removed" ones and puts in the "added" ones. IsHostTrusted normalises a host, tries it
 * and its parent domains, and caches the answer, so each change has to make cached answers void.
 */
#include "engine/user/https_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/paths.h"
#include "foundation/files/resources.h"
#include "tests/support/file_io.h"
#include "tests/support/recording_log.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using Hosts = std::vector<std::string>;

// A resource table whose "banks" resource is the given text, installed for the test's lifetime.
class ScopedBanks {
 public:
  // The entry points into text_ and the table points at the entry, so the members must be declared
  // in this order and the object must stay where it was built. installed_ comes last and is
  // therefore destroyed first, while the table is still alive.
  explicit ScopedBanks(std::string text)
      : text_(std::move(text)),
        entry_{"banks", reinterpret_cast<const unsigned char*>(text_.data()), text_.size()},
        table_{&entry_, 1} {}

 private:
  std::string text_;
  TResourceEntry entry_;
  TResourceTable table_;
  test::ScopedSeam<const TResourceTable*> installed_{&SetResourceTable, &table_};
};

class HTTPSRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { TVEQPath::Initialize(data_.Path(), data_.Path() + "app/"); }

  const std::string& File() const { return Paths().HttpsRulesFile; }

  test::TempDir data_;
  ScopedBanks banks_{
      "# banking hosts\r\nbank.example\r\n  WWW.Other-Bank.Example.. \r\n// a comment\r\n"
      "\r\n \r\nzz\nwww.\r\nshop.example"};
  std::shared_ptr<test::RecordingLog> log_ = std::make_shared<test::RecordingLog>();
};

TEST_F(HTTPSRulesTest, BuiltinHostsAreNormalisedAndSorted) {
  THTTPSRules rules;
  EXPECT_EQ(rules.FilterRulesByTerm(""),
            (Hosts{"bank.example", "other-bank.example", "shop.example", "zz"}));
  EXPECT_TRUE(rules.Contains("bank.example"));
  EXPECT_FALSE(rules.Contains("BANK.EXAMPLE"));  // exact text only
  EXPECT_FALSE(std::filesystem::exists(File()));
}

// The lookup cuts labels off the front: "a.b.online.bank.example" goes through
// "b.online.bank.example" and "online.bank.example" to "bank.example", which is in the set. It
// compares whole labels, so "notbank.example" fails, and it stops before a single label, so
// "host.zz" fails although "zz" is listed. Blanks, a port and a trailing dot are removed
// beforehand.
TEST_F(HTTPSRulesTest, AHostIsTrustedWithItsSubDomains) {
  THTTPSRules rules;
  const struct {
    const char* host;
    bool trusted;
  } cases[] = {
      {"bank.example", true},
      {"www.bank.example", true},
      {"online.bank.example", true},
      {"a.b.online.bank.example", true},
      {"BANK.EXAMPLE.", true},
      {" online.bank.example:443", true},
      {"other-bank.example", true},
      {"zz", true},
      {"host.zz", false},  // a top-level label alone is never tested for a sub-domain
      {"example", false},
      {"notbank.example", false},
      {"bank.example.evil", false},
      {"bank.example:443", true},
      {":443", false},
      {"", false},
      {"  ", false},
  };
  for (int round = 0; round < 2; ++round) {  // the second round answers from the cache
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.host) + " round " + std::to_string(round));
      EXPECT_EQ(rules.IsHostTrusted(c.host), c.trusted);
    }
  }
}

// This test runs without the fixture, so the hosts come from the real resource. It needs a suite
// name of its own because GoogleTest does not allow TEST and TEST_F in one suite.
TEST(HTTPSRulesBuiltinTest, WellKnownBanksAreExcluded) {
  test::TempDir data;
  TVEQPath::Initialize(data.Path(), data.Path() + "app/");
  THTTPSRules rules;
  for (const char* host : {"chase.com", "secure.chase.com", "www.paypal.com", "hsbc.co.uk",
                           "banking.sparkasse.de", "netbank.commbank.com.au"}) {
    SCOPED_TRACE(host);
    EXPECT_TRUE(rules.IsHostTrusted(host));
  }
  for (const char* host : {"example.com", "notchase.com", "chase.com.evil.example", "co.uk"}) {
    SCOPED_TRACE(host);
    EXPECT_FALSE(rules.IsHostTrusted(host));
  }
}

TEST_F(HTTPSRulesTest, ABlankResourceFallsBackToTheResourcesFolder) {
  // Declared after the fixture's own table, this one takes its place and goes away first.
  ScopedBanks blank(" \r\n ");
  std::filesystem::create_directories(Paths().ResourcesDir);
  test::WriteFile(Paths().ResourcesDir + "banks.txt", "fallback.example\r\n");
  // The set is filled on construction, so a new object is needed after each change to the folder.
  EXPECT_EQ(THTTPSRules().FilterRulesByTerm(""), (Hosts{"fallback.example"}));
  std::filesystem::remove(Paths().ResourcesDir + "banks.txt");
  EXPECT_TRUE(THTTPSRules().FilterRulesByTerm("").empty());
}

TEST_F(HTTPSRulesTest, ModifyRecordsTheUserChangesInTheFile) {
  {
    THTTPSRules rules;
    rules.Modify("WWW.Bank2.Example", true, true);
    EXPECT_TRUE(rules.Contains("bank2.example"));
    EXPECT_EQ(test::ReadFile(File()), R"({"added":["bank2.example"],"removed":[]})");
    // Recording a host twice appends it twice to "added", as the file text below shows, while the
    // set itself holds it once.
    rules.Modify("www.bank2.example", true, true);  // recorded again
    rules.Modify("bank.example", false, true);      // a built-in host taken out
    rules.Modify("mine.example", true, true);
    // The host was never built in, so undoing the addition is enough and "removed" stays without
    // it.
    rules.Modify("mine.example", false, true);  // only leaves "added"
    EXPECT_FALSE(rules.IsHostTrusted("online.bank.example"));
  }
  EXPECT_EQ(test::ReadFile(File()),
            R"({"added":["bank2.example","bank2.example"],"removed":["bank.example"]})");

  THTTPSRules restarted;
  EXPECT_FALSE(restarted.Contains("bank.example"));
  EXPECT_TRUE(restarted.IsHostTrusted("www.bank2.example"));
  EXPECT_FALSE(restarted.Contains("mine.example"));
  // A built-in host that is put back only has its removal erased; it does not turn up under
  // "added".
  restarted.Modify("bank.example", true, true);  // only leaves "removed"
  EXPECT_EQ(test::ReadFile(File()), R"({"added":["bank2.example","bank2.example"],"removed":[]})");
  EXPECT_TRUE(restarted.IsHostTrusted("bank.example"));
}

TEST_F(HTTPSRulesTest, ModifyWithoutSavingLeavesTheFileAlone) {
  THTTPSRules rules;
  EXPECT_FALSE(rules.IsHostTrusted("a.new.example"));  // now cached
  rules.Modify("new.example", true, false);
  EXPECT_TRUE(rules.IsHostTrusted("a.new.example"));
  rules.Modify("new.example", false, false);
  EXPECT_FALSE(rules.IsHostTrusted("a.new.example"));
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(HTTPSRulesTest, UserEntriesAreTakenAsWritten) {
  test::WriteFile(File(), "\xEF\xBB\xBF{\"added\":[\"www.x.example\",\"\"],\"removed\":[\"zz\"]}");
  THTTPSRules rules(log_);
  EXPECT_TRUE(rules.Contains("www.x.example"));
  EXPECT_FALSE(rules.Contains(""));
  EXPECT_FALSE(rules.IsHostTrusted("www.x.example"));  // looked up as "x.example"
  EXPECT_FALSE(rules.IsHostTrusted("zz"));
  EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(HTTPSRulesTest, FilterRulesByTermIgnoresLetterCase) {
  THTTPSRules rules;
  rules.Modify("My.Example", true, false);
  // A term of blanks counts as empty and gives the whole set: four built-in hosts and the one just
  // added.
  EXPECT_EQ(rules.FilterRulesByTerm("  ").size(), 5u);
  EXPECT_EQ(rules.FilterRulesByTerm("Bank"), (Hosts{"bank.example", "other-bank.example"}));
  EXPECT_EQ(rules.FilterRulesByTerm("MY."), (Hosts{"my.example"}));
  EXPECT_TRUE(rules.FilterRulesByTerm(" bank").empty());  // the term itself, untrimmed
}

TEST_F(HTTPSRulesTest, ACorruptUserFileIsReportedAndKeptAside) {
  // In turn: text that is cut off, a value that is no array, an array element that is no string,
  // and a root that is no object.
  for (const std::string& corrupt :
       {std::string(R"({"added":["a.example")"), std::string(R"({"added":5})"),
        std::string(R"({"removed":[1]})"), std::string("[]")}) {
    SCOPED_TRACE(corrupt);
    test::WriteFile(File(), corrupt);
    auto log = std::make_shared<test::RecordingLog>();
    THTTPSRules rules(log);
    EXPECT_EQ(rules.FilterRulesByTerm("").size(), 4u) << "counts as no changes";
    ASSERT_EQ(log->Lines().size(), 1u);
    EXPECT_TRUE(log->Lines()[0].starts_with("[HTTPS] " + File() + " is corrupt ("));
    EXPECT_EQ(test::ReadFile(File() + ".corrupt"), corrupt);

    // The next recorded change starts a fresh file, holding that change alone.
    rules.Modify("new.example", true, true);
    EXPECT_EQ(test::ReadFile(File()), R"({"added":["new.example"],"removed":[]})");
    EXPECT_EQ(test::ReadFile(File() + ".corrupt"), corrupt);
  }
}

TEST_F(HTTPSRulesTest, LookupsRunWhileTheSetChanges) {
  THTTPSRules rules;
  std::vector<std::jthread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&rules, t] {
      for (int i = 0; i < 2000; ++i) {
        rules.IsHostTrusted("h" + std::to_string((i + t) % 50) + ".moving.example");
      }
    });
  }
  // Even rounds add the host and odd ones remove it, so the last round, 199, leaves it out. The
  // readers check nothing, because their answers depend on timing.
  for (int i = 0; i < 200; ++i) rules.Modify("moving.example", i % 2 == 0, false);
  // Destroying a jthread joins it, so the checks below run with no reader left.
  readers.clear();
  // The last change removed the host: no stale answer survives in the cache.
  for (int i = 0; i < 50; ++i) {
    EXPECT_FALSE(rules.IsHostTrusted("h" + std::to_string(i) + ".moving.example"));
  }
}

}  // namespace
}  // namespace veq
