#pragma once
// Reads a filter list's text line by line, forward only. CR LF, LF or a lone CR ends a line. The
// reader shares the text, so a list and its readers never copy it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veq {

class ILineReader {
 public:
  virtual ~ILineReader() = default;
  // The next line (possibly empty), or none at the end; valid while the reader lives.
  virtual std::optional<std::string_view> ReadLine() = 0;
  // Offset of the next line; -1 at the end.
  virtual int GetCurrentPos() const = 0;
  // 1 plus the number of lines read.
  virtual int GetLineNumber() const = 0;
  virtual int GetDataLength() const = 0;
};
using ILineReaderPtr = std::shared_ptr<ILineReader>;

class TStringLineReader final : public ILineReader {
 public:
  explicit TStringLineReader(std::shared_ptr<const std::string> text);
  explicit TStringLineReader(std::string text);

  std::optional<std::string_view> ReadLine() override;
  int GetCurrentPos() const override { return currentPos_; }
  int GetLineNumber() const override { return lineNumber_; }
  int GetDataLength() const override { return static_cast<int>(text_->size()); }

 private:
  std::shared_ptr<const std::string> text_;
  int currentPos_ = 0;
  int lineNumber_ = 1;
};

}  // namespace veq
