#include "ipc/ipc_wire.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace veq {
namespace {

TEST(IpcWireTest, FrameIsABigEndianLengthAndTheMessage) {
  const std::string frame = FrameIpcMessage(std::string(0x010203, 'a'));
  ASSERT_EQ(frame.size(), 4u + 0x010203);
  EXPECT_EQ(frame.substr(0, 4), std::string("\x00\x01\x02\x03", 4));
  unsigned char header[kIpcFrameHeaderBytes];
  std::memcpy(header, frame.data(), 4);
  EXPECT_EQ(ReadIpcFrameLength(header), 0x010203u);
  EXPECT_EQ(FrameIpcMessage(""), std::string(4, '\0'));
}

TEST(IpcWireTest, MessagesAreCompactAsciiWithCommandFirst) {
  nlohmann::ordered_json message;
  message["settings"] = "{\"a\":\"\xC3\xA9\xE2\x82\xAC\"}";
  message["command"] = "ShowMainForm";
  EXPECT_EQ(WriteIpcMessage(message),
            R"({"command":"ShowMainForm","settings":"{\"a\":\"\u00e9\u20ac\"}"})");
}

TEST(IpcWireTest, ParseIgnoresWhatIsNoObjectAndRaisesOnWhatIsNoJson) {
  EXPECT_FALSE(ParseIpcMessage(""));
  EXPECT_FALSE(ParseIpcMessage("[1,2]"));
  EXPECT_FALSE(ParseIpcMessage("\"Init\""));
  EXPECT_THROW(ParseIpcMessage("{\"command\":"), std::exception);
}

}  // namespace
}  // namespace veq
