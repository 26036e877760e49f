// The pipe between the service and the desktop program: a stream of frames (a 4-byte length,
// then a JSON message) as either end reads it. A frame carries its message whole; a message reads
// as a command or raises a JSON error; what is written from a read command is ASCII and reads
// back to the same command and data. Input: the bytes of the stream.

#include "ipc/ipc_wire.h"

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"

namespace {

using namespace veq;
using fuzz::Require;

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void CheckMessage(std::string_view bytes) {
  std::optional<TIpcCommand> command;
  try {
    command = ParseIpcMessage(bytes);
  } catch (const nlohmann::json::exception&) {
    return;
  }
  if (!command) return;
  nlohmann::ordered_json message;
  message["command"] = command->Command;
  if (!command->Data.empty()) message["settings"] = nlohmann::ordered_json::parse(command->Data);
  const std::string written = WriteIpcMessage(message);
  Require(IsAscii(written), "a written message is ASCII");
  const std::optional<TIpcCommand> again = ParseIpcMessage(written);
  Require(again && again->Command == command->Command && again->Data == command->Data,
          "a written command reads back to itself");
  const std::string frame = FrameIpcMessage(written);
  unsigned char header[kIpcFrameHeaderBytes];
  std::memcpy(header, frame.data(), kIpcFrameHeaderBytes);
  Require(
      ReadIpcFrameLength(header) == written.size() && frame.substr(kIpcFrameHeaderBytes) == written,
      "a frame carries its message whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  while (stream.size() >= kIpcFrameHeaderBytes) {
    unsigned char header[kIpcFrameHeaderBytes];
    std::memcpy(header, stream.data(), kIpcFrameHeaderBytes);
    const std::uint32_t length = ReadIpcFrameLength(header);
    if (length > kMaxIpcMessageBytes) return 0;  // the reader closes the connection
    stream.remove_prefix(kIpcFrameHeaderBytes);
    if (stream.size() < length) return 0;  // the rest has not come yet
    CheckMessage(stream.substr(0, length));
    stream.remove_prefix(length);
  }
  return 0;
}
