#pragma once
// The contract of an editor that rewrites a response body while it streams through: the filter
// adapter hands it each body part in turn and then the last one. A transaction holds at most one
// while its response is edited.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace veq {

class IStreamEditor {
 public:
  virtual ~IStreamEditor() = default;
  // Edits one part of the body into `edited`. A true `bypass` ends the editing: the rest of the
  // body passes unchanged.
  virtual void ProcessChunk(std::string_view chunk, bool& bypass, std::string& edited) = 0;
  // Edits the last part into `edited` and ends the edit.
  virtual void Finish(std::string_view lastChunk, std::string& edited) = 0;
  // How the edit reaches the reads of its body when it keeps more than it may for now: `pause`
  // pauses them (true) and lets them go on (false); `end` ends the answer, its site's side
  // closed and its client told. Either may run on another thread. Set before the first part.
  struct TReadControl {
    std::function<void(bool pause)> pause;
    std::function<void()> end;
  };
  virtual void SetReadControl(TReadControl /*control*/) {}
  // The answer was ended: the rest of its body is dropped, never passed on unedited.
  virtual bool Ended() const { return false; }
};

using IStreamEditorPtr = std::shared_ptr<IStreamEditor>;

}  // namespace veq
