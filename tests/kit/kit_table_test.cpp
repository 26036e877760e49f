#include "kit/kit_table.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "kit/linked/linked_kit.h"
#include "tests/kit/elf_exports.h"
#include "tests/support/compress.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

const std::string kLibraryDir = VEQ_KIT_LIBRARY_DIR;

// The file a function's code lives in.
std::string ModuleOf(const void* function) {
  Dl_info info{};
  if (dladdr(function, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

std::set<std::string> Names(std::initializer_list<const char*> names) {
  return {names.begin(), names.end()};
}

#define VEQ_KIT_NAME(name) #name,
const std::set<std::string> kNetFilterFunctions =
    Names({VEQ_KIT_NETFILTER_FUNCTIONS(VEQ_KIT_NAME)});
const std::set<std::string> kNetworkFunctions = Names({VEQ_KIT_NETWORK_FUNCTIONS(VEQ_KIT_NAME)});
#undef VEQ_KIT_NAME

class KitTableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TKitTable::UnloadNetFilterLibrary();
    TKitTable::UnloadNetworkLibrary();
  }
};

TEST_F(KitTableTest, BindsEveryObjectFunctionOfTheBuiltLibrary) {
  ASSERT_EQ(TKitTable::LoadNetFilterLibrary(kLibraryDir), "");
  const TKitFunctions& kit = TKitTable::Functions();
  const std::string library = kLibraryDir + VEQ_NETFILTER_LIBRARY_NAME;
#define VEQ_KIT_CHECK(name)                                                                      \
  ASSERT_NE(kit.name, nullptr) << #name;                                                         \
  EXPECT_EQ(std::filesystem::path(ModuleOf(reinterpret_cast<const void*>(kit.name))).filename(), \
            VEQ_NETFILTER_LIBRARY_NAME)                                                          \
      << #name;
  VEQ_KIT_NETFILTER_FUNCTIONS(VEQ_KIT_CHECK)
#undef VEQ_KIT_CHECK
  EXPECT_EQ(kit.nf_addRuleEx, nullptr);

  // One round through the library's own object model.
  PFObject* object = kit.PFObject_create(PF_OBJECT_HTTP_RESPONSE, PF_HTTP_STREAM_COUNT);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(kit.PFObject_getType(object), PF_OBJECT_HTTP_RESPONSE);
  const std::string headers = "Content-Encoding: gzip\r\n";
  kit.PFStream_write(kit.PFObject_getStream(object, PF_HTTP_STREAM_HEADERS), headers.data(),
                     static_cast<std::uint32_t>(headers.size()));
  const auto body = test::Compress("hello through the table", test::TCoding::Gzip);
  PFStream* stream = kit.PFObject_getStream(object, PF_HTTP_STREAM_BODY);
  kit.PFStream_write(stream, body.data(), static_cast<std::uint32_t>(body.size()));
  kit.PFObject_addRef(object);
  PFObject* copy = kit.PFObject_clone(object);
  kit.PFObject_release(object);
  ASSERT_TRUE(kit.pfc_unzipStream(copy, PF_HTTP_STREAM_BODY));
  PFStream* decoded = kit.PFObject_getStream(copy, PF_HTTP_STREAM_BODY);
  std::string text(kit.PFStream_size(decoded), '\0');
  kit.PFStream_seek(decoded, 0, PF_SEEK_BEGIN);
  kit.PFStream_read(decoded, text.data(), static_cast<std::uint32_t>(text.size()));
  EXPECT_EQ(text, "hello through the table");
  EXPECT_EQ(kit.PFStream_size(stream), body.size());  // the original stays compressed
  kit.PFStream_seek(stream, 5, PF_SEEK_BEGIN);
  kit.PFStream_setEndOfStream(stream);
  EXPECT_EQ(kit.PFStream_size(stream), 5u);
  EXPECT_TRUE(kit.PFStream_reset(stream));
  EXPECT_EQ(kit.PFStream_size(stream), 0u);
  kit.PFObject_free(copy);
  kit.PFObject_release(object);

  TKitTable::UnloadNetFilterLibrary();
  EXPECT_EQ(TKitTable::Functions().PFObject_create, nullptr);
}

TEST_F(KitTableTest, BindsTheRuleFunctionsOfTheBuiltLibrary) {
  ASSERT_EQ(TKitTable::LoadNetworkLibrary(kLibraryDir), "");
  ASSERT_EQ(TKitTable::LoadNetworkLibrary(kLibraryDir), "");  // reused
  const TKitFunctions& kit = TKitTable::Functions();
  ASSERT_NE(kit.nf_addRuleEx, nullptr);
  ASSERT_NE(kit.nf_deleteRules, nullptr);
  EXPECT_EQ(
      std::filesystem::path(ModuleOf(reinterpret_cast<const void*>(kit.nf_addRuleEx))).filename(),
      VEQ_NETWORK_LIBRARY_NAME);
  EXPECT_EQ(kit.PFObject_create, nullptr);
  NF_RULE_EX rule{};
  EXPECT_EQ(kit.nf_addRuleEx(&rule, 1), NF_STATUS_SUCCESS);
  EXPECT_EQ(kit.nf_addRuleEx(nullptr, 1), NF_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(kit.nf_deleteRules(), NF_STATUS_SUCCESS);
}

TEST_F(KitTableTest, AMissingLibraryReportsTheLoadersText) {
  test::TempDir empty;
  const std::string network = TKitTable::LoadNetworkLibrary(empty.Path());
  EXPECT_NE(network.find(empty.Path() + VEQ_NETWORK_LIBRARY_NAME), std::string::npos) << network;
  EXPECT_NE(network.find("No such file"), std::string::npos) << network;
  const std::string netFilter = TKitTable::LoadNetFilterLibrary(empty.Path());
  EXPECT_NE(netFilter.find(VEQ_NETFILTER_LIBRARY_NAME), std::string::npos) << netFilter;
  EXPECT_EQ(TKitTable::Functions().nf_addRuleEx, nullptr);
  EXPECT_EQ(TKitTable::Functions().PFObject_create, nullptr);
}

TEST_F(KitTableTest, ALibraryWithoutTheFunctionsIsRefused) {
  // Each library opened under the other's name lacks every function asked of it.
  test::TempDir swapped;
  std::filesystem::copy_file(kLibraryDir + VEQ_NETFILTER_LIBRARY_NAME,
                             swapped.Path() + VEQ_NETWORK_LIBRARY_NAME);
  const std::string error = TKitTable::LoadNetworkLibrary(swapped.Path());
  EXPECT_NE(error.find("nf_"), std::string::npos) << error;
  EXPECT_EQ(TKitTable::Functions().nf_deleteRules, nullptr);
  EXPECT_EQ(TKitTable::Functions().nf_addRuleEx, nullptr);
}

TEST_F(KitTableTest, BindsTheLinkedKit) {
  BindLinkedKit();
  EXPECT_EQ(TKitTable::Functions().PFObject_create, &PFObject_create);
  EXPECT_EQ(TKitTable::Functions().nf_addRuleEx, &nf_addRuleEx);
}

TEST(KitLibrariesTest, ExportOnlyKitFunctions) {
  EXPECT_EQ(test::ElfExports(kLibraryDir + VEQ_NETFILTER_LIBRARY_NAME), kNetFilterFunctions);
  EXPECT_EQ(test::ElfExports(kLibraryDir + VEQ_NETWORK_LIBRARY_NAME), kNetworkFunctions);
}

}  // namespace
}  // namespace veq
