#include "http/html/stream_html_editor.h"

#include <utility>

namespace veq {

TStreamHtmlEditor::TStreamHtmlEditor(std::shared_ptr<IContentEditor> contentEditor, ILogPtr log,
                                     TCompletion onComplete)
    : contentEditor_(std::move(contentEditor)),
      editor_(THtmlEditor::CreateStreaming(TEncoding::Utf8(), *contentEditor_)),
      log_(std::move(log)),
      onComplete_(std::move(onComplete)),
      share_(THeldHtmlBudget::Process().Open([pause = pause_] {
        if (*pause) (*pause)(false);
      })) {}

void TStreamHtmlEditor::SetPauseReads(TPauseReads pause) {
  // Once: a resume may read it from another thread after the first pause.
  if (!*pause_) *pause_ = std::move(pause);
}

void TStreamHtmlEditor::ReportHeld() {
  const bool mayPause = static_cast<bool>(*pause_);
  if (share_ && share_->Hold(editor_->HeldLength(), mayPause) && mayPause) (*pause_)(true);
}

void TStreamHtmlEditor::ProcessChunk(std::string_view chunk, bool& bypass, std::string& edited) {
  bypass = false;
  const std::int32_t lengthBefore = editor_->InputLength();
  try {
    edited = editor_->Feed(chunk);
  } catch (const std::exception& error) {
    Fail(error);
    bypass = true;
    PassThrough(chunk, lengthBefore, edited);
    return;
  }
  ReportHeld();
}

void TStreamHtmlEditor::Finish(std::string_view lastChunk, std::string& edited) {
  const std::int32_t lengthBefore = editor_->InputLength();
  try {
    edited = editor_->Finish(lastChunk);
  } catch (const std::exception& error) {
    Fail(error);
    PassThrough(lastChunk, lengthBefore, edited);
    return;
  }
  Complete();
}

void TStreamHtmlEditor::PassThrough(std::string_view chunk, std::int32_t lengthBefore,
                                    std::string& edited) {
  edited = editor_->Abandon();
  if (editor_->InputLength() == lengthBefore) edited.append(chunk);
  Complete();
}

void TStreamHtmlEditor::Fail(const std::exception& error) {
  if (log_) log_->Error(std::string("Streamed html edit failed: ") + error.what());
}

void TStreamHtmlEditor::Complete() {
  if (completed_) return;
  completed_ = true;
  // Its bytes went out: the room goes to the pages waiting.
  share_.reset();
  if (onComplete_) onComplete_();
}

}  // namespace veq
