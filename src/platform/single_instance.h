#pragma once
// One desktop program per machine: it listens on an abstract Unix socket named
// "TessalineGUIActive" for its whole life; anyone else tests the name by connecting, never by
// binding, so a probe can never make a starting desktop program think it is the second copy.

#include <string>
#include <string_view>

namespace veq {

inline constexpr std::string_view kSingleInstanceName = "TessalineGUIActive";

class TSingleInstance {
 public:
  TSingleInstance() = default;
  ~TSingleInstance() { Release(); }
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // Takes the name; false when another process holds it.
  bool Acquire(std::string_view name = kSingleInstanceName);
  void Release();
  bool Held() const { return FSocket >= 0; }
  // The listening socket while held, else -1; its owner accepts and closes the probes.
  int Handle() const { return FSocket; }

  // Whether some process holds the name.
  static bool IsActive(std::string_view name = kSingleInstanceName);

 private:
  int FSocket = -1;
};

}  // namespace veq
