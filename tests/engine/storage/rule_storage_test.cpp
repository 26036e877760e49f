/*
 * Checks how a rule storage numbers, finds and caches rules that are spread over several in-memory
 * lists. Storage indexes run on from list to list: a rule's index is the total length of the lists
 * before it plus its offset in its own list. ScanStorage runs a scanner to the end and hands back
 * the storage with the indexes it met, and the lookup tests then work from an index alone.
 * Retrieval throws until a scanner has been created, so a scan comes first.
 */
#include "engine/storage/rule_storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"

namespace veq {
namespace {

IRuleListPtr List(int id, std::string text, bool untrusted = false) {
  return std::make_shared<const TStringRuleList>(id, std::move(text), false, untrusted, untrusted);
}

// A storage scanned to the end, with the storage index of every rule line in scan order.
struct Scanned {
  std::shared_ptr<TRuleStorage> storage;
  std::vector<int> indexes;
};

// Creating the scanner unlocks retrieval, which keeps working after the local scanner handle is
// dropped on return. The mask asks for network and cosmetic rules, so indexes of both kinds are
// collected.
Scanned ScanStorage(std::vector<IRuleListPtr> lists) {
  Scanned scanned{std::make_shared<TRuleStorage>(std::move(lists)), {}};
  const IRuleStorageScannerPtr scanner =
      scanned.storage->CreateScanner(stNetworkRules | stCosmeticRules);
  while (scanner->Scan()) {
    // The lent parts and index are those of the copy.
    int lentIndex = -1;
    const TRuleParts* lent = scanner->LendRuleParts(lentIndex);
    const IIndexedStorageRulePartsPtr copy = scanner->GetRuleParts();
    EXPECT_NE(lent, nullptr);
    if (lent) {
      EXPECT_EQ(lent->Text, copy->GetRuleParts().Text);
    }
    EXPECT_EQ(lentIndex, copy->GetStorageIndex());
    scanned.indexes.push_back(copy->GetStorageIndex());
  }
  return scanned;
}

// List 1 covers 0 to 99, the empty list 2 adds nothing and list 3 starts at 100. Its rule follows
// 19 marks and a line feed, so its offset is 20 and its storage index 100 + 20 = 120. The lines of
// exclamation marks give no index but still take up room.
TEST(RuleStorageTest, NumbersLinesAcrossLists) {
  const std::string first = "||a.example^\n" + std::string(86, '!') + "\n";  // 100 units
  const std::string third = std::string(19, '!') + "\n||c.example^\n" + std::string(17, '!');
  ASSERT_EQ(first.size(), 100U);
  ASSERT_EQ(third.size(), 50U);
  Scanned scanned = ScanStorage({List(1, first), List(2, ""), List(3, third)});
  EXPECT_EQ(scanned.indexes, (std::vector<int>{0, 120}));
  const IRuleStorageScannerPtr scanner = scanned.storage->CreateScanner(stNetworkRules);
  while (scanner->Scan()) {
  }
  EXPECT_EQ(scanner->ToListIndex(120), std::make_pair(3, 20));
  // Index 99 is the line feed that ends list 1, so the last position before a boundary still
  // belongs to the earlier list.
  EXPECT_EQ(scanner->ToListIndex(99), std::make_pair(1, 99));
  EXPECT_EQ(scanned.storage->GetListId(0), 1);
  EXPECT_EQ(scanned.storage->RetrieveNetworkRule(120)->GetText(), "||c.example^");
  EXPECT_EQ(scanned.storage->RetrieveNetworkRule(120)->GetRuleIndex(), 20);
  EXPECT_EQ(scanned.storage->RetrieveRuleText(3, 20), "||c.example^");
  EXPECT_EQ(scanned.storage->RetrieveRuleText(4, 0), std::nullopt);
  EXPECT_EQ(scanned.storage->RetrieveExtendedRuleText(3, 20), std::nullopt);
}

TEST(RuleStorageTest, SingleListMapsIndexesToItself) {
  Scanned scanned = ScanStorage({List(5, "||a.example^\n")});
  const IRuleStorageScannerPtr scanner = scanned.storage->CreateScanner(stNetworkRules);
  while (scanner->Scan()) {
  }
  EXPECT_EQ(scanner->ToListIndex(7), std::make_pair(5, 7));
}

TEST(RuleStorageTest, ScannerGivesRulesWithStorageIndexes) {
  auto storage = std::make_shared<TRuleStorage>(
      std::vector<IRuleListPtr>{List(1, "||a.example^\n"), List(2, "x.example##.ad\n")});
  const IRuleStorageScannerPtr scanner = storage->CreateScanner(stNetworkRules | stCosmeticRules);
  EXPECT_EQ(scanner->GetRule(), nullptr);
  int unused = 0;
  EXPECT_EQ(scanner->LendRuleParts(unused), nullptr);
  ASSERT_TRUE(scanner->Scan());
  ASSERT_TRUE(scanner->Scan());
  const IIndexedStorageRulePtr rule = scanner->GetRule();
  ASSERT_NE(rule, nullptr);
  // The first list holds 12 characters and a line feed, so the second begins at 13.
  EXPECT_EQ(rule->GetStorageIndex(), 13);
  EXPECT_EQ(scanner->GetRuleParts()->GetFilterListId(), 2);
  EXPECT_FALSE(scanner->Scan());
}

TEST(RuleStorageTest, RefusesDuplicateListIds) {
  try {
    TRuleStorage storage({List(7, "a"), List(7, "b")});
    FAIL();
  } catch (const VeqRulesException& e) {
    EXPECT_STREQ(e.what(), "Duplicate list ID: 7");
  }
}

TEST(RuleStorageTest, RetrievalNeedsAScanner) {
  TRuleStorage storage({List(1, "||a.example^")});
  // Each lambda has a type of its own; std::function gives the braced list one element type and
  // discards the results.
  for (const auto& call : {std::function<void()>([&] { storage.RetrieveNetworkRule(0); }),
                           std::function<void()>([&] { storage.GetListId(0); }),
                           std::function<void()>([&] { storage.ParseCosmeticRule(0); })}) {
    try {
      call();
      FAIL();
    } catch (const VeqRulesException& e) {
      EXPECT_STREQ(e.what(), "RuleStorageScanner has not been created");
    }
  }
}

TEST(RuleStorageTest, CachesTheFirstKindRetrieved) {
  Scanned scanned = ScanStorage({List(1, "||a.example^\n||b.example^$unknownoption\n")});
  TRuleStorage& storage = *scanned.storage;
  EXPECT_EQ(storage.GetCachedRulesCount(), 0);
  // The line at 0 is a network rule, so asking for a cosmetic one gives null. The cached count
  // still goes up to 1, because the wrong kind of request fills the cache too.
  EXPECT_EQ(storage.RetrieveCosmeticRule(0), nullptr);
  EXPECT_EQ(storage.GetCachedRulesCount(), 1);
  const INetworkRulePtr rule = storage.RetrieveNetworkRule(0);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(storage.RetrieveNetworkRule(0), rule);
  EXPECT_EQ(storage.RetrieveHostRule(0), nullptr);
  // Offset 13 starts the line with the unknown option and 5000 lies past the text. Both give null
  // and neither adds to the cached count.
  EXPECT_EQ(storage.RetrieveNetworkRule(13), nullptr);
  EXPECT_EQ(storage.RetrieveNetworkRule(5000), nullptr);
  EXPECT_EQ(storage.GetCachedRulesCount(), 1);
}

TEST(RuleStorageTest, ParsesCosmeticRulesWithoutCachingThem) {
  // The second line starts at 13 and its first visible character is at 15. Rules are addressed by
  // the start of the line, leading blanks included, while the parsed content comes out trimmed.
  Scanned scanned = ScanStorage({List(1, "||a.example^\n  x.example##.ad  \n")});
  TRuleStorage& storage = *scanned.storage;
  const ICosmeticRulePtr parsed = storage.ParseCosmeticRule(13);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed->GetContent(), ".ad");
  EXPECT_EQ(parsed->GetPermittedDomains(), std::vector<std::string>{"x.example"});
  EXPECT_EQ(parsed->GetFilterListId(), 1);
  EXPECT_EQ(parsed->GetRuleIndex(), 13);
  EXPECT_EQ(storage.ParseCosmeticRule(0), nullptr);     // a network rule
  EXPECT_EQ(storage.ParseCosmeticRule(5000), nullptr);  // past the text
  EXPECT_EQ(storage.GetCachedRulesCount(), 0);
  // Each parse is a rule of its own; retrieval caches another.
  EXPECT_NE(storage.ParseCosmeticRule(13), parsed);
  const ICosmeticRulePtr retrieved = storage.RetrieveCosmeticRule(13);
  ASSERT_NE(retrieved, nullptr);
  EXPECT_NE(retrieved, parsed);
  EXPECT_EQ(retrieved->GetContent(), parsed->GetContent());
  EXPECT_EQ(storage.GetCachedRulesCount(), 1);
}

TEST(RuleStorageTest, UntrustedListLosesAdvancedModifiers) {
  const std::string text = "||ads.example^$redirect=noopjs\n";
  Scanned untrusted = ScanStorage({List(1, text, true)});
  EXPECT_EQ(untrusted.storage->RetrieveNetworkRule(0), nullptr);
  EXPECT_EQ(untrusted.storage->RetrieveNetworkRule(0), nullptr);
  EXPECT_EQ(untrusted.storage->GetCachedRulesCount(), 0);
  // The same text in a list without the flag yields a rule, so the null above comes from the list
  // and not from the syntax.
  Scanned trusted = ScanStorage({List(1, text)});
  EXPECT_NE(trusted.storage->RetrieveNetworkRule(0), nullptr);
}

}  // namespace
}  // namespace veq
