// The resource holder: read once, by name without regard to case, dropped on a new name.

#include "core/veq_resource.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/files/resources.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

constexpr unsigned char kFirst[] = {'o', 'n', 'e'};
constexpr unsigned char kSecond[] = {'t', 'w', 'o'};
constexpr unsigned char kOther[] = {0xEF, 0xBB, 0xBF, 'o', 't', 'h', 'e', 'r'};
constexpr TResourceEntry kFirstEntries[] = {{"MANAGER", kFirst, sizeof kFirst},
                                            {"OTHER", kOther, sizeof kOther}};
constexpr TResourceEntry kSecondEntries[] = {{"MANAGER", kSecond, sizeof kSecond},
                                             {"OTHER", kOther, sizeof kOther}};
constexpr TResourceTable kFirstTable{kFirstEntries, 2};
constexpr TResourceTable kSecondTable{kSecondEntries, 2};

TEST(VEQResourceTest, SecondReadKeepsTheFirstText) {
  test::ScopedSeam<const TResourceTable*> table(SetResourceTable, &kFirstTable);
  TVEQResource resource("manager");
  EXPECT_TRUE(resource.ResourceExists());
  EXPECT_EQ(resource.GetResourceAsString(), "one");
  SetResourceTable(&kSecondTable);
  EXPECT_EQ(resource.GetResourceAsString(), "one");  // not read again
  resource.SetResourceName("manager");               // the same name keeps the cache
  EXPECT_EQ(resource.GetResourceAsString(), "one");
  resource.ClearCache();
  EXPECT_EQ(resource.GetResourceAsString(), "two");
}

TEST(VEQResourceTest, RenamingDropsTheCache) {
  test::ScopedSeam<const TResourceTable*> table(SetResourceTable, &kFirstTable);
  TVEQResource resource("Manager");
  EXPECT_EQ(resource.GetResourceAsString(), "one");
  resource.SetResourceName("other");
  EXPECT_EQ(resource.ResourceName(), "other");
  EXPECT_EQ(resource.GetResourceAsString(), "other");  // the byte-order mark goes
  resource.SetResourceName("missing");
  EXPECT_FALSE(resource.ResourceExists());
  EXPECT_EQ(resource.GetResourceAsString(), "");
}

TEST(VEQResourceTest, ExtractsTheBytes) {
  test::ScopedSeam<const TResourceTable*> table(SetResourceTable, &kFirstTable);
  test::TempDir dir;
  EXPECT_TRUE(TVEQResource("OTHER").ExtractToFile(dir.Path() + "out"));
  EXPECT_EQ(test::ReadFile(dir.Path() + "out"), "\xEF\xBB\xBFother");
  EXPECT_FALSE(TVEQResource("missing").ExtractToFile(dir.Path() + "none"));
}

TEST(VEQResourceTest, TheCoreTableHoldsTheManager) {
  TVEQResource manager("MANAGER");
  EXPECT_TRUE(manager.ResourceExists());
  EXPECT_NE(manager.GetResourceAsString().find("WebSocket"), std::string::npos);
}

}  // namespace
}  // namespace veq
