// Bytes a site sends that no request asked for, on byte arrays in the clear: they never reach the
// application, and the connection ends before the next request could reach the site. A switch of
// protocols the request did not ask for is such bytes, never a way to go raw.

#include <gtest/gtest.h>

#include <string>

#include "kit/abi/veqkit.h"
#include "tests/kit/protocol/protocol_fixture.h"
#include "tests/kit/protocol/test_program.h"

namespace veq::test {
namespace {

constexpr const char* kUnasked = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nunasked";
const std::string kFirst = "GET /page HTTP/1.1\r\nHost: good.test\r\n\r\n";
const std::string kBlocked = "GET /ads/x.js HTTP/1.1\r\nHost: good.test\r\nX-Ad: 1\r\n\r\n";
const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kSwitch =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";

class UnaskedBytesTest : public ProtocolLayerFixture {};

TEST_F(UnaskedBytesTest, EndTheConnectionBeforeTheNextRequestReachesTheSite) {
  struct Case {
    const char* name;
    std::string first;   // the application's first request
    std::string answer;  // the site's answer to it, if it gets one
    std::string glued;   // bytes read with the answer
    std::string later;   // bytes in a read of their own after it
  };
  const Case cases[] = {
      {"between two exchanges", kFirst, kAnswer, "", kUnasked},
      {"glued to the answer", kFirst, kAnswer, kUnasked, ""},
      {"after a blocked request", kBlocked, "", "", kUnasked},
      {"while the first request is still coming", "GET /pa", "", "", kUnasked},
      {"a switch of protocols no request asked for", kFirst, kSwitch, "unasked frame", ""},
  };
  program_.SetVerdictWhere(PF_OBJECT_HTTP_REQUEST, "X-Ad", PF_PART_BLOCK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ENDPOINT_ID id = Connect("192.0.2.10", 80);
    Send(id, c.first);
    if (!c.answer.empty()) Receive(id, c.answer + c.glued);
    if (!c.later.empty()) Receive(id, c.later);
    Send(id, kBlocked);
    const PostedBytes posted = program_.Posted(id);
    EXPECT_EQ(posted.ToServer.find("/ads/"), std::string::npos) << posted.ToServer;
    EXPECT_EQ(posted.ToClient.find("unasked"), std::string::npos) << posted.ToClient;
    if (c.answer == kAnswer) {
      EXPECT_NE(posted.ToClient.find("ok"), std::string::npos);
    }
    EXPECT_EQ(posted.ToClient.find(" 101 "), std::string::npos) << posted.ToClient;
    EXPECT_TRUE(posted.ServerEnded);
    EXPECT_TRUE(posted.ClientEnded);
    Close(id);
  }
}

}  // namespace
}  // namespace veq::test
