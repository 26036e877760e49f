#include "http/headers/http_headers.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

bool IsHidden(std::string_view name) {
  return name == TBaseHeadersList::kHiddenRequest || name == TBaseHeadersList::kHiddenRequestHost;
}

// Of equal length; inline, as every lookup of a name asks it of several entries.
bool SameName(std::string_view a, std::string_view b) noexcept {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// An upper bound of the block's lines, found a line at a time (memchr) rather than a byte at a
// time: every message's head is loaded.
std::size_t LineCount(std::string_view text) noexcept {
  std::size_t lines = 1;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    ++lines;
  }
  return lines;
}

// One of 64 bits by the length and the first letter of a (non-empty) name, in either case.
std::uint64_t NameBit(std::string_view name) noexcept {
  const auto first = static_cast<unsigned char>(AsciiLower(name.front()));
  return std::uint64_t{1} << ((name.size() * 31 + first) % 64);
}

constexpr std::size_t kSetRoom = 256;
constexpr std::size_t kSetEntries = 6;

}  // namespace

THeaderValues::THeaderValues(std::string_view headerName, std::string_view value)
    : headerName_(headerName) {
  if (!value.empty()) values_.emplace_back(value);
}

THeaderValues::THeaderValues(std::string_view headerName, std::vector<std::string> values)
    : headerName_(headerName), values_(std::move(values)) {}

std::string THeaderValues::Value() const {
  return values_.size() == 1 ? values_.front() : TStringUtils::Join(values_, "; ");
}

const IHeaderValuesPtr& TBaseHeadersList::Values(const TEntry& entry) const {
  if (!entry.values) entry.values = std::make_shared<THeaderValues>(Name(entry), RawValue(entry));
  return entry.values;
}

std::string TBaseHeadersList::Value(const TEntry& entry) const {
  return entry.values ? entry.values->Value() : std::string(RawValue(entry));
}

template <typename Line>
void TBaseHeadersList::ForEachLine(const Line& line) const {
  for (const TEntry& entry : entries_) {
    const std::string_view name = Name(entry);
    if (IsHidden(name)) continue;
    if (!entry.values) {
      line(name, RawValue(entry));
      continue;
    }
    const std::vector<std::string>& values = entry.values->GetHeaderValues();
    if (values.empty()) line(name, {});
    for (const std::string& value : values) line(name, value);
  }
}

const TBaseHeadersList::TEntry* TBaseHeadersList::Find(std::string_view name) const noexcept {
  for (const TEntry& entry : entries_) {
    if (entry.nameSize == name.size() && SameName(Name(entry), name)) return &entry;
  }
  return nullptr;
}

TBaseHeadersList::TEntry* TBaseHeadersList::Find(std::string_view name) noexcept {
  return const_cast<TEntry*>(std::as_const(*this).Find(name));
}

void TBaseHeadersList::Insert(IHeaderValuesPtr values, bool addToBeginning) {
  TEntry entry;
  entry.nameSize = static_cast<std::uint32_t>(values->HeaderName().size());
  entry.values = std::move(values);
  if (addToBeginning) {
    entries_.insert(entries_.begin(), std::move(entry));
  } else {
    entries_.push_back(std::move(entry));
  }
}

bool TBaseHeadersList::ParseLine(std::string_view line, std::string_view& name,
                                 std::string_view& value) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::size_t nameEnd = colon;
  if (colon == 0) {
    // A pseudo header (":path"): the name runs to the second colon.
    colon = line.find(':', 1);
    if (colon == std::string_view::npos) return false;
    nameEnd = colon;
  }
  value = TStringUtils::Trim(line.substr(colon + 1));
  if (value.empty()) return false;
  name = line.substr(0, nameEnd);
  return true;
}

void TBaseHeadersList::AddHeaderLine(std::string_view line) {
  std::string_view name;
  std::string_view value;
  if (ParseLine(line, name, value)) Add(name, value, false);
}

IHeaderValuesPtr TBaseHeadersList::GetHeaderValues(std::string_view name) const {
  const TEntry* entry = Find(name);
  return entry != nullptr ? Values(*entry) : nullptr;
}

void TBaseHeadersList::PutHeaderValues(IHeaderValuesPtr values, bool addToBeginning) {
  modified_ = true;
  if (TEntry* entry = Find(values->HeaderName())) {
    entry->values = std::move(values);
    return;
  }
  Insert(std::move(values), addToBeginning);
}

std::string TBaseHeadersList::ToBytes() const { return EncodeLatin1(ToStringEx()); }

std::string TBaseHeadersList::ToStringEx() const {
  std::string text;
  WriteBlock(text);
  return text;
}

void TBaseHeadersList::WriteBlock(std::string& text) const {
  // The lines of ToArray, written straight from the entries: measured, then written once.
  std::size_t size = 2;
  ForEachLine([&size](std::string_view name, std::string_view value) {
    size += name.size() + value.size() + 4;
  });
  // Sized once and copied into, not appended piece by piece: every edited message is written.
  text.resize(size);
  char* out = text.data();
  const auto put = [&out](std::string_view part) {
    if (part.empty()) return;  // an empty value may have no data pointer at all
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  };
  ForEachLine([&put](std::string_view name, std::string_view value) {
    put(name);
    put(": ");
    put(value);
    put("\r\n");
  });
  put("\r\n");
}

std::vector<TElementHeader> TBaseHeadersList::ToArray() const {
  std::vector<TElementHeader> elements;
  elements.reserve(entries_.size());
  ForEachLine([&elements](std::string_view name, std::string_view value) {
    elements.push_back({std::string(name), std::string(value)});
  });
  return elements;
}

bool TBaseHeadersList::TryGetValue(std::string_view name, std::string& value) const {
  const TEntry* entry = Find(name);
  if (entry == nullptr) return false;
  value = Value(*entry);
  return true;
}

void TBaseHeadersList::LoadHeaders(std::string_view text) { LoadHead(FirstLine(), text); }

void TBaseHeadersList::SetFirstLine(std::string_view line) {
  std::string text;
  text.reserve(line.size() + text_.size() - firstLineSize_ + kSetRoom);
  text.append(line).append(std::string_view(text_).substr(firstLineSize_));
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("The head is too long");
  }
  const std::uint32_t oldSize = firstLineSize_;
  text_ = std::move(text);
  firstLineSize_ = static_cast<std::uint32_t>(line.size());
  // The raw entries lie behind the line: they move with it (unsigned arithmetic wraps back).
  for (TEntry& entry : entries_) {
    if (entry.values) continue;
    entry.nameAt = entry.nameAt - oldSize + firstLineSize_;
    entry.valueAt = entry.valueAt - oldSize + firstLineSize_;
  }
}

void TBaseHeadersList::LoadHead(std::string_view firstLine, std::string_view text) {
  // A copy first: either text may be this list's own. Room for the few headers a filter sets
  // after loading, so that setting them moves neither the text nor the entries.
  if (firstLine.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("The first line is too long");
  }
  std::string block;
  block.reserve(firstLine.size() + text.size() + kSetRoom);
  block.append(firstLine).append(text);
  entries_.clear();
  text_ = std::move(block);
  firstLineSize_ = static_cast<std::uint32_t>(firstLine.size());
  text = std::string_view(text_).substr(firstLineSize_);
  entries_.reserve(LineCount(text) + kSetEntries);
  const bool positionsFit = text_.size() <= std::numeric_limits<std::uint32_t>::max();
  const auto at = [this](std::string_view part) {
    return static_cast<std::uint32_t>(part.data() - text_.data());
  };
  std::string_view name;
  std::string_view value;
  // A bit per length and first letter of the names loaded so far: a name whose bit is clear is
  // new, and most are, so that its line is added without a search of the lines before it.
  std::uint64_t loaded = 0;
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the blank line that ends the block
    if (ParseLine(line, name, value)) {
      const std::uint64_t bit = NameBit(name);
      const bool seen = (loaded & bit) != 0;
      loaded |= bit;
      if (TEntry* entry = seen ? Find(name) : nullptr) {
        Values(*entry)->GetHeaderValues().emplace_back(value);
      } else if (!positionsFit) {
        Insert(std::make_shared<THeaderValues>(name, value), false);
      } else {
        entries_.push_back({at(name), static_cast<std::uint32_t>(name.size()), at(value),
                            static_cast<std::uint32_t>(value.size()), nullptr});
      }
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  modified_ = false;
}

void TBaseHeadersList::Add(std::string_view name, std::string_view value, bool addToBeginning) {
  modified_ = true;
  if (TEntry* entry = Find(name)) {
    Values(*entry)->GetHeaderValues().emplace_back(value);
    return;
  }
  Insert(std::make_shared<THeaderValues>(name, value), addToBeginning);
}

void TBaseHeadersList::SetHeader(std::string_view name, std::string_view value,
                                 bool addToBeginning) {
  const std::size_t end = text_.size() + name.size() + value.size();
  if (name.empty() || end > std::numeric_limits<std::uint32_t>::max()) {
    PutHeaderValues(std::make_shared<THeaderValues>(name, value), addToBeginning);
    return;
  }
  // A raw entry after the loaded text, as a loaded line is: no values object of its own. A part
  // given as a view of that text (FirstLine, ValueView) is copied first: the append may move it.
  TEntry entry;
  entry.nameAt = static_cast<std::uint32_t>(text_.size());
  entry.nameSize = static_cast<std::uint32_t>(name.size());
  entry.valueAt = static_cast<std::uint32_t>(text_.size() + name.size());
  entry.valueSize = static_cast<std::uint32_t>(value.size());
  const auto inText = [this](std::string_view part) {
    const std::less_equal<const char*> notAfter;
    return !part.empty() && notAfter(text_.data(), part.data()) &&
           notAfter(part.data(), text_.data() + text_.size());
  };
  if (inText(name) || inText(value)) {
    std::string line;
    line.reserve(name.size() + value.size());
    line.append(name).append(value);
    text_.append(line);
  } else {
    text_.append(name).append(value);
  }
  modified_ = true;
  // `name` may lie in the text the append moved: its copy is read.
  if (TEntry* existing = Find(std::string_view(text_).substr(entry.nameAt, entry.nameSize))) {
    *existing = std::move(entry);
  } else if (addToBeginning) {
    entries_.insert(entries_.begin(), std::move(entry));
  } else {
    entries_.push_back(std::move(entry));
  }
}

bool TBaseHeadersList::RemoveHeader(std::string_view name) {
  const TEntry* entry = Find(name);
  if (entry == nullptr) return false;
  modified_ = true;
  entries_.erase(entries_.begin() + (entry - entries_.data()));
  return true;
}

void TBaseHeadersList::Assign(const IBaseHeadersList& other) {
  // Written first, so that assigning a list to itself keeps its headers.
  const std::string text = other.ToStringEx();
  Clear();
  LoadHeaders(text);
}

std::string_view TBaseHeadersList::ValueView(std::string_view name, std::string& scratch) const {
  const TEntry* entry = Find(name);
  if (entry == nullptr) return {};
  if (!entry->values) return RawValue(*entry);
  const std::vector<std::string>& values = entry->values->GetHeaderValues();
  if (values.size() == 1) return values.front();
  scratch = entry->values->Value();
  return scratch;
}

std::string TBaseHeadersList::GetValue(std::string_view name) const {
  const TEntry* entry = Find(name);
  return entry != nullptr ? Value(*entry) : std::string();
}

}  // namespace veq
