/*
 * Runs one transaction's body through an HTML editor chunk by chunk, turning UTF-16 into UTF-8 on
 * the way in and back on the way out. ProcessChunk takes the chunks in order and Finish the last
 * one; both decode, edit, encode and then drop the chunk's copies. When the editor throws, both
 * log it and give out what it held, and ProcessChunk also sets bypass. Complete, reached from
 * Finish or a failure, gives up the budget share and runs the callback once.
 */
#include "http/html/stream_html_editor.h"

#include <cstddef>
#include <utility>

namespace veq {
namespace {

// Room of the decoded chunk's buffer kept for the next one.
constexpr std::size_t kSpareDecoded = 4 * 1024;

}  // namespace

// Members are built in declaration order, so contentEditor_ is filled before editor_ is made from
// it; it must not be null.
TStreamHtmlEditor::TStreamHtmlEditor(std::shared_ptr<IContentEditor> contentEditor, ILogPtr log,
                                     TCompletion onComplete, THeldHtmlBudget::TUser user,
                                     std::string headerCharset)
    : contentEditor_(std::move(contentEditor)),
      editor_(THtmlEditor::CreateStreaming(TEncoding::Utf8(), *contentEditor_)),
      log_(std::move(log)),
      onComplete_(std::move(onComplete)),
      share_(THeldHtmlBudget::Process().Open(user)),
      headerCharset_(std::move(headerCharset)) {}

std::string_view TStreamHtmlEditor::Decoded(std::string_view chunk, bool final) {
  if (!decided_) {
    // The first two bytes decide: a shorter first chunk waits for the next.
    first_.append(chunk);
    if (first_.size() < 2 && !final) return {};
    decided_ = true;
    if (const auto order = TUtf16Page::Detect(first_, headerCharset_)) utf16_.emplace(*order);
    // From here the result may point into first_ or decoded_, so it holds only until ReleaseChunk.
    chunk = first_;
  }
  if (!utf16_) return chunk;
  decoded_ = utf16_->Decode(chunk, final);
  return decoded_;
}

void TStreamHtmlEditor::Encode(std::string& edited, bool final) {
  if (utf16_) edited = utf16_->Encode(edited, final);
}

void TStreamHtmlEditor::SetReadControl(TReadControl control) {
  // Once: the budget may reach it from another thread after the first pause.
  if (controlled_ || !share_) return;
  controlled_ = true;
  // The callback holds the flag's shared pointer, not this, and sets the flag first, so Ended() is
  // already true when the caller's own end runs.
  control.end = [ended = ended_, end = std::move(control.end)] {
    ended->store(true);
    if (end) end();
  };
  share_->SetControl(std::move(control));
}

void TStreamHtmlEditor::ReportHeld() {
  if (share_) share_->Hold(editor_->RetainedBytes());
}

void TStreamHtmlEditor::ProcessChunk(std::string_view chunk, bool& bypass, std::string& edited) {
  bypass = false;
  const std::int32_t lengthBefore = editor_->InputLength();
  const std::string_view text = Decoded(chunk, false);
  if (text.empty()) {  // a byte that is half a character, or half the first two
    edited.clear();
    return;
  }
  try {
    edited = editor_->Feed(text);
  } catch (const std::exception& error) {
    Fail(error);
    bypass = true;
    PassThrough(text, lengthBefore, edited);
    Encode(edited, true);
    ReleaseChunk();
    return;
  }
  Encode(edited, false);
  ReleaseChunk();
  ReportHeld();
}

void TStreamHtmlEditor::Finish(std::string_view lastChunk, std::string& edited) {
  const std::int32_t lengthBefore = editor_->InputLength();
  const std::string_view text = Decoded(lastChunk, true);
  try {
    edited = editor_->Finish(text);
  } catch (const std::exception& error) {
    Fail(error);
    PassThrough(text, lengthBefore, edited);
    Encode(edited, true);
    ReleaseChunk();
    return;
  }
  Encode(edited, true);
  ReleaseChunk();
  Complete();
}

void TStreamHtmlEditor::ReleaseChunk() {
  if (decided_) std::string().swap(first_);
  if (decoded_.capacity() > kSpareDecoded) std::string().swap(decoded_);
}

void TStreamHtmlEditor::PassThrough(std::string_view chunk, std::int32_t lengthBefore,
                                    std::string& edited) {
  edited = editor_->Abandon();
  // InputLength tells whether the failed call took the chunk: with 500 before and 500 now it is
  // added here, with 600 it is already part of what Abandon gave back.
  if (editor_->InputLength() == lengthBefore) edited.append(chunk);
  Complete();
}

void TStreamHtmlEditor::Fail(const std::exception& error) {
  if (log_) log_->Error(std::string("Streamed html edit failed: ") + error.what());
}

void TStreamHtmlEditor::Complete() {
  if (completed_) return;
  // Set before the callback, so a call that comes back here returns at once. Once share_ is gone,
  // ReportHeld and SetReadControl do nothing.
  completed_ = true;
  // Its bytes went out: the room goes to the pages waiting.
  share_.reset();
  if (onComplete_) onComplete_();
}

}  // namespace veq
