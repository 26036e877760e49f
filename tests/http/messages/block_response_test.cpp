/*
 * Checks what a block or redirect answer holds in its status, reason, content bytes and header
 * list. A response built with no arguments gives the baseline; the setters then run one after
 * another on a single object, so the checks there depend on the calls before them. The two factory
 * functions are run over tables of cases. Where the full header text is compared, the order of the
 * lines and the case of the names count too.
 */
#include "http/messages/block_response.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/text/text_case.h"

namespace veq {
namespace {

// The blank line that ends a header block is left out, so that a test can put further lines after
// these six before closing it.
const std::string kNewHeaders =
    "content-type: text/html\r\n"
    "access-control-allow-origin: *\r\n"
    "cross-origin-resource-policy: cross-origin\r\n"
    "cache-control: no-cache, no-store, must-revalidate\r\n"
    "pragma: no-cache\r\n"
    "expires: 0\r\n";

// How many written lines carry the name, in any case.
int LinesNamed(const IBlockResponse& response, std::string_view name) {
  // Counted over the list, since GetHeader answers with one string and would not show that a
  // setter had added a second line instead of replacing the first.
  int count = 0;
  for (const auto& element : response.GetHeaders()->ToArray()) {
    if (EqualsIgnoreAsciiCase(element.Key, name)) ++count;
  }
  return count;
}

TEST(BlockResponseTest, ANewOneAnswers500WithTheSixHeaders) {
  TBlockResponse response;
  EXPECT_EQ(response.GetHTTPCode(), 500);
  EXPECT_EQ(response.GetContentType(), "text/html");
  EXPECT_EQ(response.GetBlockReason(), "");
  EXPECT_EQ(response.GetContentBytes(), "");
  EXPECT_EQ(response.GetHeaders()->ToStringEx(), kNewHeaders + "\r\n");
}

TEST(BlockResponseTest, SettersKeepTheHeadersInStep) {
  TBlockResponse response;
  response.SetBlockReason("blocked \xC3\xA9");  // nine characters, ten bytes
  EXPECT_EQ(response.GetHeader("Content-Length"), "10");
  // The length follows the setter called last: 10 from the reason becomes 5 from the content
  // bytes, while the reason itself stays.
  response.SetContentBytes("12345");
  EXPECT_EQ(response.GetContentBytes(), "12345");
  EXPECT_EQ(response.GetHeader("content-length"), "5");
  EXPECT_EQ(LinesNamed(response, "content-length"), 1);
  EXPECT_EQ(response.GetBlockReason(), "blocked \xC3\xA9");

  response.SetContentType("application/json");
  EXPECT_EQ(response.GetContentType(), "application/json");
  EXPECT_EQ(response.GetHeader("content-type"), "application/json");

  // The status is kept apart from the headers, so their text must not change with it.
  const std::string before = response.GetHeaders()->ToStringEx();
  response.SetHTTPCode(403);
  EXPECT_EQ(response.GetHTTPCode(), 403);
  EXPECT_EQ(response.GetHeaders()->ToStringEx(), before);

  response.SetHeader("X-Reason", "ads");
  response.SetHeader("x-reason", "trackers");
  EXPECT_EQ(response.GetHeader("X-REASON"), "trackers");
  EXPECT_EQ(response.GetHeader("missing"), "");
  response.GetHeaders()->RemoveHeader("x-reason");  // the list itself, edited in place
  EXPECT_EQ(response.GetHeader("x-reason"), "");
}

TEST(BlockResponseTest, CreateBlockResponse) {
  const struct {
    const char* name;
    const char* reason;
    // Bytes of the reason, 15 for "Blocked by rule", although GetContentBytes stays empty.
    const char* length;
  } cases[] = {{"empty reason", "", "0"}, {"reason", "Blocked by rule", "15"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IBlockResponsePtr response = CreateBlockResponse(c.reason, 403, "text/plain");
    EXPECT_EQ(response->GetHTTPCode(), 403);
    EXPECT_EQ(response->GetContentType(), "text/plain");
    EXPECT_EQ(response->GetHeader("content-type"), "text/plain");
    EXPECT_EQ(response->GetBlockReason(), c.reason);
    EXPECT_EQ(response->GetContentBytes(), "");
    EXPECT_EQ(response->GetHeader("content-length"), c.length);
  }
}

TEST(BlockResponseTest, CreateRedirectResponse) {
  const struct {
    const char* name;
    bool permanent;
    // Without a value the flag picks 301 or 302; a value becomes the code whatever the flag says.
    std::optional<int> status;
    int code;
  } cases[] = {
      {"temporary", false, std::nullopt, 302},
      {"permanent", true, std::nullopt, 301},
      {"asked for 307", false, 307, 307},
      {"307 wins over permanent", true, 307, 307},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IBlockResponsePtr response =
        CreateRedirectResponse("https://a.test/next?x=1", c.permanent, c.status);
    EXPECT_EQ(response->GetHTTPCode(), c.code);
    EXPECT_EQ(response->GetBlockReason(), "");
    EXPECT_EQ(response->GetContentBytes(), "");
    EXPECT_EQ(response->GetHeader("location"), "https://a.test/next?x=1");
    EXPECT_EQ(LinesNamed(*response, "content-length"), 1);
    // The empty reason still writes a length of 0, and Location comes after it.
    EXPECT_EQ(response->GetHeaders()->ToStringEx(), kNewHeaders +
                                                        "Content-Length: 0\r\n"
                                                        "Location: https://a.test/next?x=1\r\n"
                                                        "\r\n");
  }
}

}  // namespace
}  // namespace veq
