#pragma once
// The pipe's wire format, shared by the service and the desktop program: a Unix stream socket
// "VEQCOMM" in the run folder, each message a 4-byte big-endian length and then one compact
// JSON object in ASCII (every other character escaped), keys "command" and optional "settings".

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace veq {

inline constexpr std::string_view kIpcPipeName = "VEQCOMM";
// A longer message closes the connection.
inline constexpr std::uint32_t kMaxIpcMessageBytes = 16u << 20;
inline constexpr std::size_t kIpcFrameHeaderBytes = 4;

// Paths().RunDir + "VEQCOMM".
std::string DefaultPipePath();
// The file whose flock the process serving `pipePath` holds: `pipePath` + ".lock".
std::string PipeLockPath(std::string_view pipePath);

// The length prefix followed by the message.
std::string FrameIpcMessage(std::string_view message);
std::uint32_t ReadIpcFrameLength(const unsigned char (&header)[kIpcFrameHeaderBytes]);

// The message text the writers put on the wire: compact, escaped, keys in hash order.
std::string WriteIpcMessage(const nlohmann::ordered_json& message);

// A received message as the command handler sees it: Data is the "settings" value re-written as
// compact JSON (empty when absent or null), never the sender's bytes.
struct TIpcCommand {
  std::string Command;
  std::string Data;
};

// nullopt for an empty message and for JSON that is not an object; raises on text that is not
// JSON.
std::optional<TIpcCommand> ParseIpcMessage(std::string_view bytes);

}  // namespace veq
