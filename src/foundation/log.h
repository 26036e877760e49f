#pragma once
// The logging interface every long-lived component writes its diagnostics through, the logger
// that discards everything, and the process-wide hook that sees every logged line.

#include <functional>
#include <memory>
#include <string_view>

namespace veq {

class ILog {
 public:
  virtual ~ILog() = default;
  virtual void Error(std::string_view msg) = 0;
  virtual void Warning(std::string_view msg) = 0;
  virtual void Info(std::string_view msg) = 0;
  // Reaches the logger's listener only: never the file, never the hook.
  virtual void Verbose(std::string_view msg) = 0;
  // By number: 0 Info, 1 Warning, 2 Error, 3 Verbose; any other number does nothing.
  virtual void NativeLog(int tp, std::string_view msg) = 0;
};

using ILogPtr = std::shared_ptr<ILog>;

// For components created without a logger.
class TEmptyLog final : public ILog {
 public:
  void Error(std::string_view) override {}
  void Warning(std::string_view) override {}
  void Info(std::string_view) override {}
  void Verbose(std::string_view) override {}
  void NativeLog(int, std::string_view) override {}
};

// Sees every Error, Warning and Info line of every logger (crash reporting installs itself
// here). Set by the core's start and cleared by its stop while other threads log: the hook is
// swapped atomically and a caller keeps the one it loaded alive for the length of its call.
class LogHook {
 public:
  using TProcedure = std::function<void(std::string_view status, std::string_view msg)>;

  // An empty procedure clears the hook. Returns the previous hook (empty when none was set).
  static TProcedure Set(TProcedure hook);
  static void Clear();
  // Calls the hook when one is set; its exceptions are swallowed.
  static void Call(std::string_view status, std::string_view msg) noexcept;
};

}  // namespace veq
