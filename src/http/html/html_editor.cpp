#include "http/html/html_editor.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace veq {

namespace {

// Children of `head` that start this far in are written as soon as they end: a page whose head
// runs long must not be held back whole.
constexpr std::int32_t kHeadHoldBytes = 2048;

// Room a buffered edit's output has beyond its input: enough for the page scripts' tags, so a
// small page's output is allocated once.
constexpr std::size_t kOutputRoom = 1024;

// A closed element whose bytes, once written, no later edit can reach. Its parent is the open
// element on top of the stack.
bool QualifiesForEarlyOutput(std::int32_t startIdx, std::int32_t endIdx,
                             const TParsingContext& context) {
  if (endIdx <= 0) return false;
  if (context.StackEmpty()) return true;
  const THtmlTag parent = context.PeekElement().Tag;
  if (parent == THtmlTag::Html || parent == THtmlTag::Body) return true;
  return parent == THtmlTag::Head && startIdx >= kHeadHoldBytes;
}

}  // namespace

THtmlEditor::THtmlEditor(std::string input, std::string& output, TEncoding encoding,
                         IContentEditor& contentEditor)
    : inputStream_(std::move(input)),
      outputStream_(&output),
      encoding_(std::move(encoding)),
      contentEditor_(contentEditor),
      streamEditor_(dynamic_cast<IStreamContentEditor*>(&contentEditor)) {
  outputStream_->reserve(outputStream_->size() + inputStream_.size() + kOutputRoom);
  ReportOnly(contentEditor_.ReportedNames());
}

THtmlEditor::THtmlEditor(TEncoding encoding, IContentEditor& contentEditor)
    : outputStream_(&ownOutput_),
      encoding_(std::move(encoding)),
      contentEditor_(contentEditor),
      streamEditor_(dynamic_cast<IStreamContentEditor*>(&contentEditor)) {
  ReportOnly(contentEditor_.ReportedNames());
}

std::unique_ptr<THtmlEditor> THtmlEditor::CreateStreaming(TEncoding encoding,
                                                          IContentEditor& contentEditor) {
  std::unique_ptr<THtmlEditor> editor(new THtmlEditor(std::move(encoding), contentEditor));
  editor->streamContext_ = TParsingContext::CreateStreaming(editor->encoding_);
  editor->streamContext_->LimitLookAhead(kHoldBound);
  editor->DoBeginParse(*editor->streamContext_);
  return editor;
}

IParsingContextPtr THtmlEditor::StartEdit() { return Parse(std::move(inputStream_), encoding_); }

std::string THtmlEditor::Feed(std::string_view chunk) {
  // The chunk is read in place: what the context still needs of it is copied before it goes.
  streamContext_->Append(chunk);
  ReserveOutput();
  try {
    ParseContent(streamContext_);
    WriteWritable(*streamContext_);
    if (!streamContext_->PendingMarkup() && !ReadingText()) {
      ForceInjection(*streamContext_, streamContext_->CurrentIndex() + 1);
    }
    const std::int32_t limit = HoldLimit();
    if (filteredBytes_ < limit) WriteRange(*streamContext_, filteredBytes_, limit - 1);
    // Removals are asked for only of elements that start at or after the bytes written, so the
    // written bytes are never read again.
    streamContext_->Release(filteredBytes_);
  } catch (...) {
    streamContext_->Detach();
    throw;
  }
  streamContext_->Detach();
  return TakeOutput();
}

std::string THtmlEditor::Finish(std::string_view chunk) {
  streamContext_->Append(chunk);
  ReserveOutput();
  streamContext_->SetFinal();
  try {
    ParseContent(streamContext_);
  } catch (...) {
    DoEndParse(*streamContext_);
    streamContext_->Detach();
    throw;
  }
  DoEndParse(*streamContext_);
  streamContext_->Release(filteredBytes_);
  streamContext_->Detach();
  return TakeOutput();
}

std::string THtmlEditor::Abandon() {
  WriteWritable(*streamContext_);
  std::string result = TakeOutput();
  const std::string_view content = streamContext_->GetContent();
  const auto from = static_cast<std::size_t>(filteredBytes_ - streamContext_->GetContentStart());
  if (from < content.size()) result.append(content.substr(from));
  filteredBytes_ = streamContext_->ContentLength();
  return result;
}

std::int32_t THtmlEditor::InputLength() const { return streamContext_->ContentLength(); }

std::int64_t THtmlEditor::RetainedBytes() const {
  return std::max<std::int64_t>(HeldLength(), streamContext_->RetainedBytes());
}

void THtmlEditor::DoElementStart(const IHtmlElementPtr& element, TParsingContext& context) {
  WriteWritable(context);
  ForceInjection(context, context.LastScan().StartIdx);
  if (element->GetName().empty()) return;
  AddInjection(context, contentEditor_.GetStartInjection(element));
}

void THtmlEditor::DoElementEnd(const IHtmlElementPtr& element, TParsingContext& context) {
  WriteWritable(context);
  if (!built_.empty() && built_.back().first == element->GetStartTagStartIdx()) {
    builtBytes_ -= built_.back().second;
    built_.pop_back();
  }
  ForceInjection(context, context.LastScan().StartIdx);
  if (element->GetName().empty()) return;
  if (element->GetStartTagStartIdx() >= filteredBytes_) {
    AddRemoval(contentEditor_.GetRemoval(element));
  }
  AddInjection(context, contentEditor_.GetEndInjection(element));
}

void THtmlEditor::DoContentStart(std::int32_t at, std::string_view name, TParsingContext& context) {
  WriteWritable(context);
  AddInjection(context, contentEditor_.GetContentStartInjection(at, name));
}

// Waiting scripts go in right after the tag that leaves the place where scripts do not run,
// before any text or comment after it shows.
void THtmlEditor::DoTagRead(TParsingContext& context) {
  if (waitingScripts_) ForceInjection(context, context.LastScan().EndIdx + 1);
}

void THtmlEditor::DoElementClosed(std::int32_t startIdx, std::int32_t endIdx,
                                  TParsingContext& context) {
  // Written at the next edit or chunk's end: one copy for a run of elements.
  if (QualifiesForEarlyOutput(startIdx, endIdx, context)) writable_ = std::max(writable_, endIdx);
}

void THtmlEditor::WriteWritable(const TParsingContext& context) {
  if (writable_ >= filteredBytes_) WriteRange(context, filteredBytes_, writable_);
}

bool THtmlEditor::ReportsTag(const TTagScan& scan) {
  if (!contentEditor_.ReportsTag(scan)) return false;
  if (!streamContext_) return true;
  std::size_t bytes = 0;
  for (std::int32_t i = 0; i < scan.AttrCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    bytes += scan.AttrNames[at].size() + scan.AttrValues[at].size();
  }
  if (bytes == 0) return true;
  if (builtBytes_ + bytes > static_cast<std::size_t>(kHoldBound)) return false;
  built_.emplace_back(scan.StartIdx, bytes);
  builtBytes_ += bytes;
  return true;
}

void THtmlEditor::ForceInjection(const TParsingContext& context, std::int32_t at) {
  if (at < filteredBytes_ || !waitingScripts_ || !RunsScriptsAt(context, at)) return;
  InsertWaitingScripts(context, at);
}

void THtmlEditor::InsertWaitingScripts(const TParsingContext& context, std::int32_t at) {
  std::optional<TContentInjection> scripts = std::move(waitingScripts_);
  waitingScripts_.reset();
  Insert(context, TContentInjection(at, std::string(scripts->Content()), true));
}

bool THtmlEditor::AwaitsScripts() const {
  return waitingScripts_ || (streamEditor_ != nullptr && streamEditor_->AwaitsInjection());
}

void THtmlEditor::PlaceScripts(const TParsingContext& context, std::int32_t at, bool atEnd) {
  if (waitingScripts_) InsertWaitingScripts(context, at);
  if (streamEditor_ == nullptr || !streamEditor_->AwaitsInjection()) return;
  if (std::optional<TContentInjection> forced = streamEditor_->GetForcedInjection(at, atEnd)) {
    Insert(context, std::move(*forced));
  }
}

bool THtmlEditor::RunsScriptsAt(const TParsingContext& context, std::int32_t at) const {
  return at == context.LastScan().StartIdx ? RunsScriptsBeforeTag() : RunsScriptsHere(context);
}

void THtmlEditor::DoEndParse(TParsingContext& context) {
  WriteWritable(context);
  ForceInjection(context, context.ContentLength());
  // A page whose scripts' place never came gets them where a script would last have run, which
  // is held.
  if (AwaitsScripts()) PlaceScripts(context, ScriptPoint(), true);
  const std::int32_t last = context.ContentLength() - 1;
  if (filteredBytes_ <= last) WriteRange(context, filteredBytes_, last);
  // What is left goes after the last byte (a tag that ends the input, say).
  for (const TContentInjection& injection : contentInjections_) {
    outputStream_->append(injection.Content());
  }
  contentInjections_.clear();
}

void THtmlEditor::AddRemoval(const std::optional<TContentRange>& range) {
  if (range) removedRanges_.Insert(*range);
}

void THtmlEditor::AddInjection(const TParsingContext& context,
                               std::optional<TContentInjection> injection) {
  if (!injection) return;
  if (injection->Index() < filteredBytes_) {
    // Its place was written already (written early, or a hold given up): in front of the tag
    // that brought it.
    injection.emplace(std::max(filteredBytes_, context.LastScan().StartIdx),
                      std::string(injection->Content()));
  }
  if (injection->IsScripts() && !RunsScriptsAt(context, injection->Index())) {
    waitingScripts_ = std::move(injection);
    return;
  }
  Insert(context, std::move(*injection));
}

void THtmlEditor::Insert(const TParsingContext& context, TContentInjection injection) {
  // Encoded now, in the encoding its element was read in: a charset declaration further on must
  // not change bytes a streamed page may already have sent.
  const TEncoding& encoding = context.GetPageEncoding();
  if (!encoding.IsUtf8()) {
    // A character the page's encoding cannot write leaves the text as UTF-8 rather than lost.
    std::optional<std::string> encoded = encoding.Encode(injection.Content());
    if (encoded) injection = TContentInjection(injection.Index(), std::move(*encoded));
  }
  contentInjections_.Insert(std::move(injection));
}

void THtmlEditor::WriteRange(const TParsingContext& context, std::int32_t from, std::int32_t to) {
  const std::string_view content = context.GetContent();
  const std::int32_t start = context.GetContentStart();
  std::string& out = *outputStream_;
  // Output runs from edit to edit: at each position its injections in order of arrival, then the
  // byte unless a range removes it.
  std::int32_t i = from;
  while (i <= to) {
    while (!removedRanges_.empty() && removedRanges_.front().Ends() < i) {
      removedRanges_.pop_front();
    }
    while (!contentInjections_.empty() && contentInjections_.front().Index() <= i) {
      out.append(contentInjections_.front().Content());
      contentInjections_.pop_front();
    }
    if (!removedRanges_.empty() && removedRanges_.front().Starts() <= i) {
      // Injections inside a removed run take the removed bytes' place, in order.
      const std::int32_t end = std::min(removedRanges_.front().Ends(), to);
      while (!contentInjections_.empty() && contentInjections_.front().Index() <= end) {
        out.append(contentInjections_.front().Content());
        contentInjections_.pop_front();
      }
      i = end + 1;
      continue;
    }
    std::int32_t next = to + 1;
    if (!removedRanges_.empty()) next = std::min(next, removedRanges_.front().Starts());
    if (!contentInjections_.empty()) next = std::min(next, contentInjections_.front().Index());
    out.append(
        content.substr(static_cast<std::size_t>(i - start), static_cast<std::size_t>(next - i)));
    i = next;
  }
  filteredBytes_ = to + 1;
}

std::int32_t THtmlEditor::HoldLimit() {
  const TParsingContext& context = *streamContext_;
  std::int32_t limit = context.CurrentIndex() + 1;
  // What began further back is given up: its bytes go, an element is no longer removed.
  const std::int32_t floor = context.ContentLength() - kHoldBound;
  if (AwaitsScripts()) {
    const std::int32_t point = ScriptPoint();
    if (point >= floor) {
      limit = std::min(limit, point);
    } else {
      PlaceScripts(context, point, false);
    }
  }
  for (std::int32_t i = 0; i < context.StackCount(); ++i) {
    const TOpenElement& open = context.StackItem(i);
    if (open.Tag != THtmlTag::Head && streamEditor_ != nullptr &&
        (!open.Element || !streamEditor_->HoldElement(*open.Element))) {
      continue;
    }
    if (open.StartTagStartIdx >= floor) {
      limit = std::min(limit, open.StartTagStartIdx);
      break;
    }
  }
  return limit;
}

void THtmlEditor::ReserveOutput() {
  // Room for all a piece may write in one allocation: grown step by step, a piece's output touches
  // about twice its size of fresh memory, which thousands of pages under way at once then keep.
  ownOutput_.reserve(ownOutput_.size() + streamContext_->GetContent().size() + kOutputRoom);
}

std::string THtmlEditor::TakeOutput() {
  std::string result = std::move(ownOutput_);
  ownOutput_.clear();
  return result;
}

}  // namespace veq
