#pragma once
// THtmlEditor: the HTML parser turned into a copying editor. As the parser reports elements it
// asks its content editor for removals and injections and copies the body to its output with
// those edits applied. Buffered, it edits a whole body in one StartEdit; streaming, it takes the
// body chunk by chunk and returns with each chunk every byte that can no longer change, holding
// back only the bytes from the start of an open element that may still be edited.
//
// Edits apply to bytes not yet written: a range that began before them affects only the rest.
// An editor serves one body on one thread at a time.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "http/html/content_edits.h"
#include "http/html/html_parser.h"

namespace veq {

class THtmlEditor final : public THtmlParser {
 public:
  // Buffered: StartEdit writes the edited `input` to `output`. The editor must outlive this one.
  THtmlEditor(std::string input, std::string& output, TEncoding encoding,
              IContentEditor& contentEditor);
  // Streaming, with an output of its own; asks the content editor which open elements to hold
  // when it is also an IStreamContentEditor, and otherwise holds every open element.
  static std::unique_ptr<THtmlEditor> CreateStreaming(TEncoding encoding,
                                                      IContentEditor& contentEditor);

  // Buffered: parses the whole input; the output then holds the edited body.
  IParsingContextPtr StartEdit();

  // Streaming: the bytes that became final with this chunk (possibly none).
  std::string Feed(std::string_view chunk);
  // Streaming: the last chunk (may be empty); the rest of the edited body.
  std::string Finish(std::string_view chunk);
  // Streaming: the output not yet taken and the unedited input after it; all input counts as
  // written afterwards.
  std::string Abandon();
  // Bytes received so far.
  std::int32_t InputLength() const;
  // Bytes received but not yet written out: what a streamed page holds back.
  std::int32_t HeldLength() const { return InputLength() - filteredBytes_; }

 protected:
  void DoElementStart(const IHtmlElementPtr& element, TParsingContext& context) override;
  void DoElementEnd(const IHtmlElementPtr& element, TParsingContext& context) override;
  void DoElementClosed(std::int32_t startIdx, std::int32_t endIdx,
                       TParsingContext& context) override;
  void DoEndParse(TParsingContext& context) override;
  bool ReportsTag(const TTagScan& scan) override;

 private:
  THtmlEditor(TEncoding encoding, IContentEditor& contentEditor);

  void AddRemoval(const std::optional<TContentRange>& range);
  // Stores the injection in the page encoding as it stands.
  void AddInjection(const TParsingContext& context, std::optional<TContentInjection> injection);
  // Copies the input bytes [from, to] with the pending edits applied.
  void WriteRange(const TParsingContext& context, std::int32_t from, std::int32_t to);
  // Writes the bytes up to writable_, before anything may add an edit or read the output.
  void WriteWritable(const TParsingContext& context);
  // The first byte a streamed chunk may not yet release.
  std::int32_t HoldLimit() const;
  std::string TakeOutput();

  std::string inputStream_;
  std::string ownOutput_;
  std::string* outputStream_;
  TEncoding encoding_;
  IContentEditor& contentEditor_;
  IStreamContentEditor* streamEditor_ = nullptr;
  std::deque<TContentRange> removedRanges_;          // ascending by Starts
  std::deque<TContentInjection> contentInjections_;  // ascending by Index, page-encoded
  std::int32_t filteredBytes_ = 0;                   // the first input byte not yet written
  std::int32_t writable_ = -1;  // the last byte of the closed elements no edit can reach
  std::shared_ptr<TParsingContext> streamContext_;
};

}  // namespace veq
