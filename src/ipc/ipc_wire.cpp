/*
 * Turns messages into length-prefixed frames and back: FrameIpcMessage and ReadIpcFrameLength are
 * the two halves of the prefix, WriteIpcMessage and ParseIpcMessage those of the JSON text.
 */
#include "ipc/ipc_wire.h"

#include <nlohmann/json.hpp>

#include "foundation/files/paths.h"
#include "foundation/text/json_writer.h"

namespace veq {

std::string DefaultPipePath() { return Paths().RunDir + std::string(kIpcPipeName); }

std::string PipeLockPath(std::string_view pipePath) { return std::string(pipePath) + ".lock"; }

std::string FrameIpcMessage(std::string_view message) {
  const auto size = static_cast<std::uint32_t>(message.size());
  std::string frame;
  frame.reserve(kIpcFrameHeaderBytes + message.size());
  // Highest byte first, the cast keeping the low 8 bits: a size of 300 gives 0, 0, 1, 44, read
  // back as 1 * 256 + 44.
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
  frame.append(message);
  return frame;
}

std::uint32_t ReadIpcFrameLength(const unsigned char (&header)[kIpcFrameHeaderBytes]) {
  // Widened before shifting, because a byte of 128 or more shifted by 24 does not fit a signed
  // int.
  return std::uint32_t{header[0]} << 24 | std::uint32_t{header[1]} << 16 |
         std::uint32_t{header[2]} << 8 | std::uint32_t{header[3]};
}

std::string WriteIpcMessage(const nlohmann::ordered_json& message) {
  return WriteJson(message, TJsonLayout::Compact, TJsonKeyOrder::Hash);
}

std::optional<TIpcCommand> ParseIpcMessage(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto message = nlohmann::ordered_json::parse(bytes);
  if (!message.is_object()) return std::nullopt;
  TIpcCommand result;
  if (const auto command = message.find("command"); command != message.end()) {
    if (command->is_string()) {
      result.Command = command->get<std::string>();
    } else if (!command->is_null()) {
      // Other types are kept as their JSON text, so a command of 5 becomes "5"; a missing or null
      // one stays empty.
      result.Command = WriteIpcMessage(*command);
    }
  }
  if (const auto settings = message.find("settings");
      settings != message.end() && !settings->is_null()) {
    result.Data = WriteIpcMessage(*settings);
  }
  return result;
}

}  // namespace veq
