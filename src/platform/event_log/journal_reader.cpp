#include "platform/event_log/journal_reader.h"

#include <charconv>
#include <mutex>
#include <nlohmann/json.hpp>

#include "foundation/system/process_utils.h"
#include "foundation/text/json_reader.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

constexpr int kJournalctlTimeoutMs = 20000;

// A field's JSON value as text: a string, the first of several values, or bytes that are valid
// UTF-8. Null (a value too large to print) and other bytes give nothing.
bool FieldText(const nlohmann::ordered_json& value, std::string& text) {
  if (value.is_string()) {
    text = value.get<std::string>();
    return true;
  }
  if (!value.is_array() || value.empty()) return false;
  if (!value.front().is_number_unsigned()) return FieldText(value.front(), text);
  std::string bytes;
  for (const auto& byte : value) {
    if (!byte.is_number_unsigned() || byte.get<unsigned>() > 0xFF) return false;
    bytes.push_back(static_cast<char>(byte.get<unsigned>()));
  }
  if (!IsValidUtf8(bytes)) return false;
  text = std::move(bytes);
  return true;
}

class TJournalctlReader final : public IJournalReader {
 public:
  std::vector<TJournalEntry> Query(const TJournalQuery& query) override {
    const auto since =
        std::chrono::duration_cast<std::chrono::seconds>(query.Since.time_since_epoch()).count();
    std::vector<std::string> argv = {"journalctl",
                                     "--output=json",
                                     "--all",
                                     "--no-pager",
                                     "--quiet",
                                     "--reverse",
                                     "--lines=" + std::to_string(query.MaxCount),
                                     "--since=@" + std::to_string(since)};
    argv.insert(argv.end(), query.Matches.begin(), query.Matches.end());
    const TProcessResult result = TProcessUtils::ExecuteAndCapture(argv, {}, kJournalctlTimeoutMs);
    if (!result.Success) return {};
    std::vector<TJournalEntry> entries = ParseJournalJson(result.Output);
    if (entries.size() > static_cast<size_t>(query.MaxCount)) entries.resize(query.MaxCount);
    return entries;
  }
};

std::mutex gReaderLock;
IJournalReaderPtr gReader;

}  // namespace

std::string TJournalEntry::Field(std::string_view name) const {
  for (const auto& [key, value] : Fields) {
    if (key == name) return value;
  }
  return {};
}

std::chrono::system_clock::time_point TJournalEntry::Time() const {
  const std::string text = Field("__REALTIME_TIMESTAMP");
  long long micros = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), micros);
  if (error != std::errc() || end != text.data() + text.size()) return {};
  return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

std::vector<TJournalEntry> ParseJournalJson(std::string_view output) {
  std::vector<TJournalEntry> entries;
  while (!output.empty()) {
    const size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    const auto object = ReadJson<nlohmann::ordered_json>(line, false);
    if (!object.is_object()) continue;
    TJournalEntry entry;
    for (const auto& [key, value] : object.items()) {
      std::string text;
      if (FieldText(value, text)) entry.Fields.emplace_back(key, std::move(text));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

IJournalReaderPtr MakeJournalctlReader() { return std::make_shared<TJournalctlReader>(); }

IJournalReaderPtr JournalReader() {
  std::lock_guard lock(gReaderLock);
  if (!gReader) gReader = MakeJournalctlReader();
  return gReader;
}

IJournalReaderPtr SetJournalReader(IJournalReaderPtr reader) {
  std::lock_guard lock(gReaderLock);
  IJournalReaderPtr previous = std::move(gReader);
  gReader = std::move(reader);
  return previous;
}

}  // namespace veq
