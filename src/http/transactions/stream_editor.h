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
  // How the edit pauses the reads of its body (true) and lets them go on (false, possibly from
  // another thread), when it holds more than it may for now. Set before the first part.
  using TPauseReads = std::function<void(bool pause)>;
  virtual void SetPauseReads(TPauseReads /*pause*/) {}
};

using IStreamEditorPtr = std::shared_ptr<IStreamEditor>;

}  // namespace veq
