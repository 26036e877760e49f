#pragma once
// THtmlEditor: the HTML parser turned into a copying editor. As the parser reports elements it
// asks its content editor for removals and injections and copies the body to its output with
// those edits applied. Buffered, it edits a whole body in one StartEdit; streaming, it takes the
// body chunk by chunk and returns with each chunk every byte that can no longer change, holding
// back only the bytes from the start of an open element that may still be edited.
//
// Streaming, it holds only what a decision still needs, and never more than kHoldBound bytes: the
// start of an element that may yet be removed, the head's opening bytes (its children are written
// as they end from byte 2048 on), a tag cut by the chunk's end, and, while the page scripts' place
// is still to come, whatever follows the last point where a script would run. An element open
// from further back is no longer held (nor removed), a longer tag is read on without its
// attributes, and attributes of open elements are built up to that many bytes. Where that
// reaches the last point where a script would run, the page scripts go there; so does a page
// that ends before their place came, since those bytes are still held.
//
// Script tags (TContentInjection::IsScripts) go in only where a browser runs them: never in the
// text of an element, a template's content or SVG and MathML elements. Asked for at any other
// point, they wait for the next point between tokens where one would run (after the template or
// the foreign content closes), holding from the last such point before, where they go if the
// wait runs past the bound or the body ends.
//
// Edits apply to bytes not yet written: a range that began before them affects only the rest.
// An editor serves one body on one thread at a time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/html/content_edits.h"
#include "http/html/html_parser.h"

namespace veq {

class THtmlEditor final : public THtmlParser {
 public:
  // What a streamed page holds at most.
  static constexpr std::int32_t kHoldBound = 32 * 1024;

  // Buffered: StartEdit writes the edited `input` to `output`; the content editor places the
  // page scripts at the body's end when their place never came, if it is an
  // IStreamContentEditor. The editor must outlive this one.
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
  // Streaming: the memory the edit keeps between chunks, held bytes and parse state.
  std::int64_t RetainedBytes() const;

 protected:
  void DoElementStart(const IHtmlElementPtr& element, TParsingContext& context) override;
  void DoElementEnd(const IHtmlElementPtr& element, TParsingContext& context) override;
  void DoElementClosed(std::int32_t startIdx, std::int32_t endIdx,
                       TParsingContext& context) override;
  void DoContentStart(std::int32_t at, std::string_view name, TParsingContext& context) override;
  void DoTagRead(TParsingContext& context) override;
  void DoEndParse(TParsingContext& context) override;
  bool ReportsTag(const TTagScan& scan) override;

 private:
  // Edits not yet written, ascending by position, equal positions in order of arrival. Read from
  // a front that moves: a page without edits allocates nothing, and one with few allocates once.
  template <typename T, auto Position>
  class TPendingEdits {
   public:
    bool empty() const noexcept { return head_ == items_.size(); }
    const T& front() const { return items_[head_]; }
    void pop_front() {
      if (++head_ == items_.size()) {
        clear();
      } else if (head_ >= 64 && 2 * head_ >= items_.size()) {
        // A queue that never runs dry drops what it has read now and then.
        items_.erase(items_.begin(), begin());
        head_ = 0;
      }
    }
    void clear() noexcept {
      items_.clear();
      head_ = 0;
    }
    auto begin() const { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
    auto end() const { return items_.end(); }
    void Insert(T item) {
      const std::int32_t position = (item.*Position)();
      const auto at =
          std::upper_bound(begin(), end(), position,
                           [](std::int32_t p, const T& other) { return p < (other.*Position)(); });
      items_.insert(at, std::move(item));
    }

   private:
    std::vector<T> items_;
    std::size_t head_ = 0;
  };

  THtmlEditor(TEncoding encoding, IContentEditor& contentEditor);

  void AddRemoval(const std::optional<TContentRange>& range);
  // Stores the injection in the page encoding as it stands.
  void AddInjection(const TParsingContext& context, std::optional<TContentInjection> injection);
  // Copies the input bytes [from, to] with the pending edits applied.
  void WriteRange(const TParsingContext& context, std::int32_t from, std::int32_t to);
  // Writes the bytes up to writable_, before anything may add an edit or read the output.
  void WriteWritable(const TParsingContext& context);
  // The first byte a streamed chunk may not yet release; places the page scripts where their
  // wait is given up.
  std::int32_t HoldLimit();
  // Places script tags that wait for a point where they run, at `at` (between tokens).
  void ForceInjection(const TParsingContext& context, std::int32_t at);
  void InsertWaitingScripts(const TParsingContext& context, std::int32_t at);
  // The page scripts are still to be placed: asked for and waiting, or their place still to come.
  bool AwaitsScripts() const;
  // The last point where a script would run that is not written yet.
  std::int32_t ScriptPoint() const { return std::max(LastScriptPoint(), filteredBytes_); }
  // Places the page scripts still to be placed at `at`, a point where a script runs; `atEnd`: the
  // body ended before their place came.
  void PlaceScripts(const TParsingContext& context, std::int32_t at, bool atEnd);
  // Adds an injection at its place as it stands.
  void Insert(const TParsingContext& context, TContentInjection injection);
  // A script at `at` would run: at the tag in LastScan's start, or after the bytes read.
  bool RunsScriptsAt(const TParsingContext& context, std::int32_t at) const;
  std::string TakeOutput();
  // Makes room in the output for what the held bytes and the new piece may write.
  void ReserveOutput();

  std::string inputStream_;
  std::string ownOutput_;
  std::string* outputStream_;
  TEncoding encoding_;
  IContentEditor& contentEditor_;
  IStreamContentEditor* streamEditor_ = nullptr;
  TPendingEdits<TContentRange, &TContentRange::Starts> removedRanges_;
  TPendingEdits<TContentInjection, &TContentInjection::Index> contentInjections_;  // page-encoded
  std::int32_t filteredBytes_ = 0;  // the first input byte not yet written
  std::int32_t writable_ = -1;      // the last byte of the closed elements no edit can reach
  std::shared_ptr<TParsingContext> streamContext_;
  std::optional<TContentInjection> waitingScripts_;  // until a point where they run
  // Of the open elements made with attributes, their starts and attribute bytes.
  std::vector<std::pair<std::int32_t, std::size_t>> built_;
  std::size_t builtBytes_ = 0;
};

}  // namespace veq
