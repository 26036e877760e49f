/*
 * Covers the registry layer from the bottom up: a hive kept in a JSON file, then the product
 * wrapper that reads and writes typed values, then the startup entry and the service check. The
 * hive tests open the file again, or change it from outside, to prove that values really come from
 * disk. The later tests share a fixture that points the system folders at a temporary folder and
 * replaces the registry, so a test sees just what it wrote itself.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/files/paths.h"
#include "foundation/settings/reg_utils.h"
#include "foundation/settings/registry_store.h"
#include "foundation/system/system_folders.h"
#include "tests/support/file_io.h"
#include "tests/support/memory_registry.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

TEST(RegistryHiveTest, FileHiveKeepsTypesAcrossReopening) {
  test::TempDir dir;
  const std::string path = dir.Path() + "hive.json";
  {
    // This hive lives in its own block, so it is gone before the file is opened again and the
    // reads below cannot be served from its memory.
    auto hive = MakeFileHive(path, true);
    ASSERT_TRUE(hive->Write("SOFTWARE\\Velmora\\Tessaline\\", "UID", std::string("{ABC}/é")));
    // The largest 32-bit number, 4294967295, would come back as -1 if it passed through a signed
    // 32-bit integer on the way.
    ASSERT_TRUE(hive->Write("SOFTWARE\\Velmora\\Tessaline\\", "Count", std::uint32_t{0xFFFFFFFF}));
    ASSERT_TRUE(hive->Write("SOFTWARE\\Velmora\\Tessaline\\", "When", TDateTime{45000.25}));
  }
  auto hive = MakeFileHive(path, false);
  // Key paths and value names compare without regard to case or a trailing backslash.
  EXPECT_EQ(hive->Read("software\\velmora\\tessaline", "uid"), TRegValue(std::string("{ABC}/é")));
  EXPECT_EQ(hive->Read("SOFTWARE\\Velmora\\Tessaline\\", "Count"),
            TRegValue(std::uint32_t{0xFFFFFFFF}));
  EXPECT_EQ(hive->Read("SOFTWARE\\Velmora\\Tessaline\\", "When"), TRegValue(TDateTime{45000.25}));
  EXPECT_TRUE(hive->KeyExists("Software\\Velmora\\Tessaline"));
  EXPECT_FALSE(
      hive->Write("SOFTWARE\\Velmora\\Tessaline\\", "UID", std::string("x")));  // read-only
  EXPECT_NE(test::ReadFile(path).find("\"UID\""), std::string::npos);  // the name as written
}

TEST(RegistryHiveTest, CorruptFileReadsAsEmptyAndIsRecreated) {
  test::TempDir dir;
  const std::string path = dir.Path() + "hive.json";
  // The array and the object are never closed, so the text as a whole is not valid JSON. Reads
  // must then find nothing instead of raising.
  test::WriteFile(path, "{\"key\": [1, 2");
  auto hive = MakeFileHive(path, true);
  EXPECT_FALSE(hive->KeyExists("key"));
  EXPECT_FALSE(hive->Read("key", "x"));
  ASSERT_TRUE(hive->Write("key", "x", std::string("y")));
  // A second hive, asked in other letter case, shows that the write replaced the broken text with
  // a readable file.
  EXPECT_EQ(MakeFileHive(path, false)->Read("KEY", "X"), TRegValue(std::string("y")));

  // A value of an unknown form is skipped, the rest stays readable.
  test::WriteFile(
      path,
      R"({"k": {"a": {"type": "dword", "data": -1}, "b": {"type": "string", "data": "ok"}}})");
  // The hive was opened before the file was rewritten, so it must notice the change by itself. A
  // dword is unsigned, so -1 does not fit and only that entry is dropped.
  EXPECT_FALSE(hive->Read("k", "a"));
  EXPECT_EQ(hive->Read("k", "b"), TRegValue(std::string("ok")));
}

class RegUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVEQPath::Initialize(data_.Path() + "data", "/opt/tessaline");
    std::filesystem::create_directories(data_.Path() + "autostart");
    std::filesystem::create_directories(data_.Path() + "units");
  }

  test::TempDir data_;
  // Uses data_.Path(), so data_ has to be declared above it. These are only path strings; the
  // folders are made in SetUp.
  test::ScopedSeam<TSystemFolders> folders_{
      &SetSystemFolders, {data_.Path() + "autostart/", {data_.Path() + "units/"}}};
  test::ScopedMemoryRegistry registry_;
};

TEST_F(RegUtilsTest, TypedValuesReadOnlyAsTheirOwnType) {
  const auto product = OpenProductRegistry(rkProduct, false);
  ASSERT_TRUE(product);
  product->setRegSetting("Name", std::string("text"));
  // The sign must survive, although the hive tests above hold numbers as std::uint32_t, where -7
  // is 4294967289.
  product->setRegSetting("Number", -7);
  product->setRegSetting("When", TDateTime{1.5});

  std::string text;
  std::int32_t number = 0;
  TDateTime when;
  EXPECT_TRUE(product->getRegSettingEx("Name", text));
  EXPECT_FALSE(product->getRegSettingEx("Name", number));  // a string is no DWORD
  EXPECT_TRUE(product->getRegSettingEx("Number", number));
  EXPECT_EQ(number, -7);
  EXPECT_FALSE(product->getRegSettingEx("Number", when));
  // The default of 9 differs from the stored 1.5, so the result shows which of the two was
  // returned.
  EXPECT_EQ(product->getRegSetting("When", TDateTime{9}).Days, 1.5);
  EXPECT_EQ(product->getRegSetting("Missing"), "");
  EXPECT_EQ(product->getRegSetting("Missing", std::string("dflt")), "dflt");
  product->delRegSetting("Name");
  EXPECT_EQ(product->getRegSetting("Name", std::string("gone")), "gone");
}

TEST_F(RegUtilsTest, PolicyReadCreatesTheKeyWhenWritable) {
  // Reading has a side effect here: a wrapper opened for writing creates its key even though the
  // value is missing and the default is returned.
  EXPECT_EQ(OpenProductRegistry(rkPolicies, false)->getRegSetting("HTTPSFiltering", -1), -1);
  EXPECT_TRUE(registry_.Machine()->KeyExists("Software\\Policies\\Velmora\\Tessaline"));

  const auto readOnly = OpenProductRegistry(rkProduct, true);
  readOnly->setRegSetting("UID", std::string("x"));  // silently refused
  EXPECT_FALSE(registry_.Machine()->KeyExists("SOFTWARE\\Velmora\\Tessaline"));
}

TEST_F(RegUtilsTest, FactoriesByKind) {
  // An unknown kind, or a per-user kind without a user, gives an empty pointer instead of raising,
  // so callers must test the result before use.
  EXPECT_FALSE(OpenProductRegistry(3, false));
  EXPECT_FALSE(OpenProductRegistry(-1, true));
  EXPECT_FALSE(OpenUserProductRegistry(rkUsersProduct, ""));
  const auto user = OpenUserProductRegistry(rkUsersProduct, "1000");
  ASSERT_TRUE(user);
  user->setRegSetting("Old", std::string("value"));
  // A new wrapper finds the value, so it is kept in the registry under that user and not in the
  // object. User 1001 does not see what user 1000 stored.
  EXPECT_EQ(OpenUserProductRegistry(rkUsersProduct, "1000")->getRegSetting("Old"), "value");
  EXPECT_EQ(OpenUserProductRegistry(rkUsersProduct, "1001")->getRegSetting("Old"), "");
  EXPECT_TRUE(OpenUserProductRegistry(rkPolicies, ""));
}

TEST_F(RegUtilsTest, RunAtStartupWritesAndRemovesBothEntries) {
  const std::string desktopEntry = data_.Path() + "autostart/tessaline.desktop";
  TRegUtils::RunAtAStartup(false);  // nothing there: nothing happens
  EXPECT_FALSE(std::filesystem::exists(desktopEntry));

  TRegUtils::RunAtAStartup(true);
  // The program path is quoted so that a folder name with spaces stays one argument; the switch
  // stands outside the quotes.
  EXPECT_EQ(
      registry_.Machine()->Read("Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Tessaline"),
      TRegValue(std::string("\"/opt/tessaline/TessalineGUI\" /minimized")));
  EXPECT_EQ(test::ReadFile(desktopEntry),
            "[Desktop Entry]\nType=Application\nName=Tessaline\n"
            "Exec=\"/opt/tessaline/TessalineGUI\" /minimized\nTerminal=false\n");

  TRegUtils::RunAtAStartup(false);
  EXPECT_FALSE(
      registry_.Machine()->Read("Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Tessaline"));
  EXPECT_FALSE(std::filesystem::exists(desktopEntry));
}

TEST_F(RegUtilsTest, ServiceRegisteredWhenItsUnitExists) {
  EXPECT_FALSE(TRegUtils::IsServiceRegistered("tessaline"));
  test::WriteFile(data_.Path() + "units/tessaline.service", "[Unit]\n");
  EXPECT_TRUE(TRegUtils::IsServiceRegistered("tessaline"));
  // Joined to the units folder as it stands, this name would lead back to the file just written.
  // The answer must still be false, so a name is not taken as a path.
  EXPECT_FALSE(TRegUtils::IsServiceRegistered("../units/tessaline"));
  EXPECT_FALSE(TRegUtils::IsServiceRegistered(""));
}

}  // namespace
}  // namespace veq
