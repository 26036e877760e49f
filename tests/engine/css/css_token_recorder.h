#pragma once
// Records what a tokenizer reports, as compact text for tables of cases: tokens as
// "type:text" joined by "|", errors as "message@start-end". The source is copied into a buffer of
// exactly its size, so the sanitizer catches any read past the end.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/css/css_tokenizer.h"

namespace veq::test {

class CssTokenRecorder {
 public:
  explicit CssTokenRecorder(std::string_view source)
      : FBuffer(new char[source.size()]), FSource(FBuffer.get(), source.size()) {
    source.copy(FBuffer.get(), source.size());
  }

  std::string_view Source() const { return FSource; }

  TOnTokenCallback TokenCallback() {
    return [this](TTokenType type, std::size_t start, std::size_t end, const TStopProc&) {
      Add(type, start, end);
    };
  }
  TOnErrorCallback ErrorCallback() {
    return [this](std::string_view message, std::size_t start, std::size_t end) {
      if (!FErrors.empty()) FErrors += "|";
      FErrors += std::string(message) + "@" + std::to_string(start) + "-" + std::to_string(end);
    };
  }

  void Add(TTokenType type, std::size_t start, std::size_t end) {
    if (!FTokens.empty()) FTokens += "|";
    FTokens +=
        std::string(TokenTypeName(type)) + ":" + std::string(FSource.substr(start, end - start));
    FStarts.push_back(start);
  }

  const std::string& Tokens() const { return FTokens; }
  const std::string& Errors() const { return FErrors; }
  const std::vector<std::size_t>& Starts() const { return FStarts; }

 private:
  std::unique_ptr<char[]> FBuffer;
  std::string_view FSource;
  std::string FTokens;
  std::string FErrors;
  std::vector<std::size_t> FStarts;
};

}  // namespace veq::test
