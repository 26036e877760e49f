#pragma once
// TStreamHtmlEditor: a streaming HTML edit as the stream editor of one transaction. Each chunk
// goes through the editor, which holds no more than its look-ahead whatever the body's size; an
// edit that fails (a body past 2 GiB among them) is logged and falls back to passing the rest
// through unedited after the output held so far, so no byte is ever lost. The completion
// (reports of the page's removals and of the request) runs once, when the edit finishes or
// falls back. What it keeps (held bytes, parse state) counts against its user's part of the
// THeldHtmlBudget: past it the reads pause until that user's other pages give bytes back, and a
// page paused too long is ended. A page in UTF-16 (by its
// byte-order mark or its header's charset) is edited as UTF-8 and written back in UTF-16
// (TUtf16Page).

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/log.h"
#include "http/html/content_edits.h"
#include "http/html/held_html_budget.h"
#include "http/html/html_editor.h"
#include "http/html/utf16_page.h"
#include "http/transactions/stream_editor.h"

namespace veq {

class TStreamHtmlEditor final : public IStreamEditor {
 public:
  using TCompletion = std::function<void()>;

  // Failures are logged to `log`; `user` is the kernel's uid of the page's client, for the
  // budget; `headerCharset`: the charset of the answer's Content-Type.
  TStreamHtmlEditor(std::shared_ptr<IContentEditor> contentEditor, ILogPtr log,
                    TCompletion onComplete, THeldHtmlBudget::TUser user = 0,
                    std::string headerCharset = {});

  void ProcessChunk(std::string_view chunk, bool& bypass, std::string& edited) override;
  void Finish(std::string_view lastChunk, std::string& edited) override;
  // The edit's share of its user's held HTML: past the user's limit it may pause its reads, and
  // be ended after a wait too long.
  void SetReadControl(TReadControl control) override;
  bool Ended() const override { return ended_->load(); }
  // Bytes received and not yet given back: never much more than the editor's look-ahead.
  std::int32_t HeldLength() const { return editor_->HeldLength(); }

 private:
  void PassThrough(std::string_view chunk, std::int32_t lengthBefore, std::string& edited);
  // The chunk as the editor reads it: UTF-8 of a UTF-16 page, once its first bytes decided.
  std::string_view Decoded(std::string_view chunk, bool final);
  // The editor's output as the page's bytes.
  void Encode(std::string& edited, bool final);
  void Fail(const std::exception& error);
  void Complete();
  // Tells the budget what the editor keeps now.
  void ReportHeld();
  // The chunk's copies go once the editor has read it: a page that waits keeps only what the
  // editor holds, which its share counts.
  void ReleaseChunk();

  std::shared_ptr<IContentEditor> contentEditor_;
  std::unique_ptr<THtmlEditor> editor_;
  ILogPtr log_;
  TCompletion onComplete_;
  bool completed_ = false;
  bool controlled_ = false;
  // Set by the budget's end, which may run on another thread after the editor went.
  std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
  THeldHtmlBudget::TSharePtr share_;
  std::string headerCharset_;
  bool decided_ = false;  // whether the page is UTF-16
  std::string first_;     // the first chunk, until it decided
  std::optional<TUtf16Page> utf16_;
  std::string decoded_;
};

}  // namespace veq
