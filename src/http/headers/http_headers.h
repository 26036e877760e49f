#pragma once
// The header block of one HTTP message, block response or header edit: an ordered list of
// header names, each with its values in the order they came, looked up without regard to the
// case of A-Z. It loads raw header text, records edits in a modified flag and writes the block
// back, leaving out the two bookkeeping headers the kit adds to responses. A list serves one
// message on one thread at a time and takes no lock (GetHeaderValues makes entries even though
// it is const).
//
// Text is our UTF-8; header bytes reach it as ISO-8859-1 (foundation/text/text_encoding.h).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/header_lines.h"

namespace veq {

// The values of one header name.
class IHeaderValues {
 public:
  virtual ~IHeaderValues() = default;
  // The list itself, owned by the entry: edits through it change the header.
  virtual std::vector<std::string>& GetHeaderValues() = 0;
  // All values joined with "; "; empty without values.
  virtual std::string Value() const = 0;
  // The name as it was written when the entry was made.
  virtual const std::string& HeaderName() const = 0;
};

using IHeaderValuesPtr = std::shared_ptr<IHeaderValues>;

class THeaderValues final : public IHeaderValues {
 public:
  // An empty value makes an entry without values.
  THeaderValues(std::string_view headerName, std::string_view value);
  THeaderValues(std::string_view headerName, std::vector<std::string> values);

  std::vector<std::string>& GetHeaderValues() override { return values_; }
  std::string Value() const override;
  const std::string& HeaderName() const override { return headerName_; }

 private:
  std::string headerName_;
  std::vector<std::string> values_;
};

class IBaseHeadersList {
 public:
  virtual ~IBaseHeadersList() = default;

  // Parses one raw line as LoadHeaders does and adds it; a line LoadHeaders skips adds nothing.
  virtual void AddHeaderLine(std::string_view line) = 0;
  // The entry of the name; null when there is none.
  virtual IHeaderValuesPtr GetHeaderValues(std::string_view name) const = 0;
  // Replaces the entry of the values' name where it stands, or adds it at the front or the end.
  virtual void PutHeaderValues(IHeaderValuesPtr values, bool addToBeginning) = 0;
  virtual bool GetModified() const = 0;
  virtual void SetModified() = 0;
  // ToStringEx as ISO-8859-1 bytes; a character above U+00FF becomes "?".
  virtual std::string ToBytes() const = 0;
  // "name: value\r\n" per element of ToArray, then "\r\n"; an empty list gives "\r\n".
  virtual std::string ToStringEx() const = 0;
  // One element per value (one with an empty value for an entry without values), in list
  // order; the hidden bookkeeping headers left out.
  virtual std::vector<TElementHeader> ToArray() const = 0;
  virtual bool TryGetValue(std::string_view name, std::string& value) const = 0;
  // Replaces the list by the lines of a raw block up to its first blank line; clears the
  // modified flag.
  virtual void LoadHeaders(std::string_view text) = 0;
  // Appends the value to the name's entry (an empty one too), or adds a new entry.
  virtual void Add(std::string_view name, std::string_view value, bool addToBeginning) = 0;
  // One new entry with this name and value in place of the name's values: an existing name
  // keeps its position and is written from now on as spelt here.
  virtual void SetHeader(std::string_view name, std::string_view value, bool addToBeginning) = 0;
  // False, and the flag untouched, when the name is not there.
  virtual bool RemoveHeader(std::string_view name) = 0;
  virtual bool ContainsKey(std::string_view name) const = 0;
  // The number of distinct names.
  virtual int Count() const = 0;
  // This list becomes a copy of the other's written block (its hidden headers are not copied);
  // the modified flag ends cleared.
  virtual void Assign(const IBaseHeadersList& other) = 0;
  // Empties the list; the modified flag stays as it is.
  virtual void Clear() = 0;
  // The name's joined values; empty when it is not there.
  virtual std::string GetValue(std::string_view name) const = 0;
};

// The named accessors of the headers the filter reads and writes. A read is GetValue of the
// name; a write is SetHeader(name, value, false), except SetH2Status, which puts ":status" first.
class IHTTPHeaders : public virtual IBaseHeadersList {
 public:
  void SetContentType(std::string_view v) { Set("content-type", v); }
  void SetAccessControlAllowOrigin(std::string_view v) { Set("access-control-allow-origin", v); }
  void SetAccessControlAllowCredentials(std::string_view v) {
    Set("access-control-allow-credentials", v);
  }
  void SetH2Status(std::string_view v) { SetHeader(":status", v, true); }
  std::string GetLocation() const { return GetValue("location"); }
  void SetLocation(std::string_view v) { Set("location", v); }
  std::string GetCookie() const { return GetValue("cookie"); }
  std::string GetContentType() const { return GetValue("content-type"); }
  std::string GetSecFetchDest() const { return GetValue("sec-fetch-dest"); }
  std::string GetSecFetchMode() const { return GetValue("sec-fetch-mode"); }
  std::string GetOrigin() const { return GetValue("origin"); }
  std::string GetReferer() const { return GetValue("referer"); }
  std::string GetAccept() const { return GetValue("accept"); }
  std::string GetAcceptEncoding() const { return GetValue("accept-encoding"); }
  std::string GetXRequestedWith() const { return GetValue("x-requested-with"); }
  std::string GetConnection() const { return GetValue("connection"); }
  std::string GetUpgrade() const { return GetValue("upgrade"); }
  std::string GetHost() const { return GetValue("host"); }
  std::string GetAccessControlRequestMethod() const {
    return GetValue("access-control-request-method");
  }
  std::string GetAccessControlRequestHeaders() const {
    return GetValue("access-control-request-headers");
  }
  std::string GetH2Authority() const { return GetValue(":authority"); }
  std::string GetH2Method() const { return GetValue(":method"); }
  std::string GetH2Path() const { return GetValue(":path"); }
  std::string GetH2Status() const { return GetValue(":status"); }
  std::string GetH2_X_EXHDR_METHOD() const { return GetValue("x-exhdr-method"); }
  std::string GetH2_X_EXHDR_AUTHORITY() const { return GetValue("x-exhdr-authority"); }
  std::string GetH2_X_EXHDR_PATH() const { return GetValue("x-exhdr-path"); }
  std::string GetX_EXHDR_EXHDR_RESPONSE_HOST() const { return GetValue("X-EXHDR-REQUEST-HOST"); }
  std::string GetX_EXHDR_EXHDR_RESPONSE_REQUEST() const { return GetValue("X-EXHDR-REQUEST"); }
  void SetAccessControlAllowMethods(std::string_view v) { Set("access-control-allow-methods", v); }
  void SetAccessControlAllowHeaders(std::string_view v) { Set("access-control-allow-headers", v); }
  std::string GetContentLength() const { return GetValue("content-length"); }
  std::string GetUserAgent() const { return GetValue("user-agent"); }
  void SetAcceptEncoding(std::string_view v) { Set("accept-encoding", v); }
  void SetContentLength(std::string_view v) { Set("content-length", v); }
  void SetReferer(std::string_view v) { Set("referer", v); }
  void SetCrossOriginResourcePolicy(std::string_view v) { Set("cross-origin-resource-policy", v); }
  void SetUserAgent(std::string_view v) { Set("user-agent", v); }

 private:
  void Set(std::string_view name, std::string_view value) { SetHeader(name, value, false); }
};

using IBaseHeadersListPtr = std::shared_ptr<IBaseHeadersList>;
using IHTTPHeadersPtr = std::shared_ptr<IHTTPHeaders>;

class TBaseHeadersList : public virtual IBaseHeadersList {
 public:
  // The kit's bookkeeping headers of responses: loaded and readable, never written. Compared
  // with the stored name exactly, so the same names in another case are ordinary headers.
  static constexpr std::string_view kHiddenRequest = "X-EXHDR-REQUEST";
  static constexpr std::string_view kHiddenRequestHost = "X-EXHDR-REQUEST-HOST";

  void AddHeaderLine(std::string_view line) override;
  IHeaderValuesPtr GetHeaderValues(std::string_view name) const override;
  void PutHeaderValues(IHeaderValuesPtr values, bool addToBeginning) override;
  bool GetModified() const override { return modified_; }
  void SetModified() override { modified_ = true; }
  std::string ToBytes() const override;
  std::string ToStringEx() const override;
  std::vector<TElementHeader> ToArray() const override;
  bool TryGetValue(std::string_view name, std::string& value) const override;
  void LoadHeaders(std::string_view text) override;
  void Add(std::string_view name, std::string_view value, bool addToBeginning) override;
  void SetHeader(std::string_view name, std::string_view value, bool addToBeginning) override;
  bool RemoveHeader(std::string_view name) override;
  bool ContainsKey(std::string_view name) const override { return Find(name) != nullptr; }
  int Count() const override { return static_cast<int>(entries_.size()); }
  void Assign(const IBaseHeadersList& other) override;
  // Keeps the first line.
  void Clear() override {
    entries_.clear();
    text_.resize(firstLineSize_);
  }
  std::string GetValue(std::string_view name) const override;
  // GetValue's text read in place where the name has one value, else joined into `scratch`.
  std::string_view ValueView(std::string_view name, std::string& scratch) const;
  // ToStringEx's block in place of the text's content (its buffer reused).
  void WriteBlock(std::string& text) const;

  // The message's first line, held in front of the lines in the same buffer: one copy of a
  // message's head. Empty until LoadHead or SetFirstLine; loading, clearing and assigning the
  // lines keep it. Valid until the list changes.
  std::string_view FirstLine() const noexcept {
    return std::string_view(text_).substr(0, firstLineSize_);
  }
  // LoadHeaders of the block, with the first line in front of it.
  void LoadHead(std::string_view firstLine, std::string_view block);
  void SetFirstLine(std::string_view line);

 private:
  // A loaded line stays a name and a value in the loaded text until something asks for its
  // entry or changes it: a message's headers are mostly only read, and an entry each costs
  // allocations. SetHeader appends its line to that text in the same form. `values` is null
  // while the line is in that raw form.
  struct TEntry {
    std::uint32_t nameAt = 0;    // raw form: positions in text_
    std::uint32_t nameSize = 0;  // in either form: names that differ only in case are as long
    std::uint32_t valueAt = 0, valueSize = 0;
    mutable IHeaderValuesPtr values;
  };

  std::string_view Name(const TEntry& entry) const noexcept {
    if (entry.values) return entry.values->HeaderName();
    return std::string_view(text_.data() + entry.nameAt, entry.nameSize);
  }
  std::string_view RawValue(const TEntry& entry) const noexcept {
    return std::string_view(text_.data() + entry.valueAt, entry.valueSize);
  }
  // The entry's values object, made from its raw line on first use.
  const IHeaderValuesPtr& Values(const TEntry& entry) const;
  // The entry's values joined as IHeaderValues::Value joins them.
  std::string Value(const TEntry& entry) const;
  // Calls `line(name, value)` for every written line, in order, hidden headers left out.
  template <typename Line>
  void ForEachLine(const Line& line) const;
  const TEntry* Find(std::string_view name) const noexcept;
  TEntry* Find(std::string_view name) noexcept;
  // Parses a raw line into `name` and `value`; false for a line the loader skips.
  static bool ParseLine(std::string_view line, std::string_view& name, std::string_view& value);
  void Insert(IHeaderValuesPtr values, bool addToBeginning);

  bool modified_ = false;
  std::uint32_t firstLineSize_ = 0;
  std::string text_;  // the first line, the loaded block and set lines the raw entries lie in
  std::vector<TEntry> entries_;  // in writing order
};

class THTTPHeaders final : public TBaseHeadersList, public IHTTPHeaders {};

}  // namespace veq
