#include "http/html/stream_html_editor.h"

#include <utility>

namespace veq {

TStreamHtmlEditor::TStreamHtmlEditor(std::shared_ptr<IContentEditor> contentEditor, ILogPtr log,
                                     TCompletion onComplete, const THeldHtmlBudget::TKey& owner)
    : contentEditor_(std::move(contentEditor)),
      editor_(THtmlEditor::CreateStreaming(TEncoding::Utf8(), *contentEditor_)),
      log_(std::move(log)),
      onComplete_(std::move(onComplete)),
      share_(THeldHtmlBudget::Process().Open(owner)) {}

void TStreamHtmlEditor::SetReadControl(TReadControl control) {
  // Once: the budget may reach it from another thread after the first pause.
  if (controlled_ || !share_) return;
  controlled_ = true;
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
