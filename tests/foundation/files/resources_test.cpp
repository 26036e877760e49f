/*
 * The tests swap a fixture table in for the built-in resource table and read entries back as text
 * or copy them to files. Lookup ignores case, reading decodes several encodings to UTF-8, and
 * extraction copies raw bytes. The table is global state, so ScopedSeam puts the former one back
 * when it goes out of scope.
 */
#include "foundation/files/resources.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/file_io.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq_test {
const veq::TResourceTable& FixtureResources();
}

namespace veq {
namespace {

class ResourcesTest : public ::testing::Test {
 protected:
  // The table has to be in place before a test body runs; as a member it is swapped in with the
  // fixture and swapped back when the fixture is destroyed.
  test::ScopedSeam<const TResourceTable*> resources_{&SetResourceTable,
                                                     &veq_test::FixtureResources()};
  test::TempDir dir_;
};

TEST_F(ResourcesTest, NamesAreFoundWithoutRegardToCase) {
  EXPECT_TRUE(ResourceExists("greeting"));
  EXPECT_TRUE(ResourceExists("GREETING"));
  EXPECT_TRUE(ResourceExists("greeting_bom"));
  EXPECT_FALSE(ResourceExists("greetings"));
  EXPECT_FALSE(ResourceExists(""));
}

TEST_F(ResourcesTest, EveryEncodingReadsAsTheSameText) {
  const std::string expected = "Grüße aus Köln 😀\r\nzweite Zeile\n";
  for (const char* name : {"greeting", "greeting_bom", "greeting_utf16be", "greeting_utf16le"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadResourceText(name), expected);
  }
  EXPECT_EQ(ReadResourceText("cafe"), "café € – ok");  // not UTF-8: the fallback decoder
  EXPECT_EQ(ReadResourceText("empty"), "");
  EXPECT_EQ(ReadResourceText("missing"), "");
}

TEST_F(ResourcesTest, ExtractCopiesTheBytesUnchanged) {
  const std::string target = dir_.Path() + "out.txt";
  test::WriteFile(target, "old content that is longer than the resource");
  ASSERT_TRUE(ExtractResourceToFile("greeting_utf16be", target));
  const std::string bytes = test::ReadFile(target);
  // The text has 32 UTF-16 units, the emoji counting as two, which makes 64 bytes; the two-byte
  // order mark brings it to 66. A decoded copy would have another size.
  EXPECT_EQ(bytes.size(), 66u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFE\xFF");

  EXPECT_TRUE(ExtractResourceToFile("empty", dir_.Path() + "empty"));
  EXPECT_EQ(test::ReadFile(dir_.Path() + "empty"), "");
  EXPECT_FALSE(ExtractResourceToFile("missing", dir_.Path() + "missing"));
  EXPECT_FALSE(ExtractResourceToFile("greeting", dir_.Path() + "no/such/folder/file"));
}

TEST_F(ResourcesTest, ExtractWritesResourcesLargerThanOneChunk) {
  // The extra 17 bytes keep the size from being a whole number of mebibytes, so a short last piece
  // has to be written as well.
  std::vector<unsigned char> big(3 * 1024 * 1024 + 17);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 31);
  const TResourceEntry entries[] = {{"big", big.data(), big.size()}};
  const TResourceTable table{entries, 1};
  // Declared after the data, the entries and the table, the swap is undone first, so the global
  // pointer does not outlast what it points to.
  test::ScopedSeam swap(&SetResourceTable, &table);
  const std::string target = dir_.Path() + "big.bin";
  ASSERT_TRUE(ExtractResourceToFile("BIG", target));
  EXPECT_EQ(test::ReadFile(target), std::string(big.begin(), big.end()));
}

TEST(BuiltinResourcesTest, RestoredAfterASwap) {
  {
    test::ScopedSeam swap(&SetResourceTable, &veq_test::FixtureResources());
    EXPECT_TRUE(ResourceExists("greeting"));
  }
  // The fixture name is unknown again, which shows that leaving the block brought the built-in
  // table back.
  EXPECT_FALSE(ResourceExists("greeting"));
}

}  // namespace
}  // namespace veq
