#pragma once
// Linux's stand-in for the kernel driver and its service: a record per driver in the kit's
// state folder, drivers/<name>.json ({"registered", "state", "win32ExitCode",
// "serviceExitCode"}), beside the driver file drivers/<name>.sys. Registering writes both; the
// service back end moves the state; the network layer starts only while the state is running.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kit/abi/veqkit.h"

namespace veq::kit {

// The service states, with the service manager's values.
enum class TDriverState : std::uint32_t {
  NotInstalled = 0,
  Stopped = 1,
  Starting = 2,
  Stopping = 3,
  Running = 4,
  Continuing = 5,
  Pausing = 6,
  Paused = 7
};

struct TDriverRecord {
  bool registered = false;
  TDriverState state = TDriverState::NotInstalled;
  std::int32_t win32ExitCode = 0;
  std::int32_t serviceExitCode = 0;
};

class TPseudoDriver {
 public:
  explicit TPseudoDriver(std::filesystem::path stateFolder);

  // Marks the driver registered (the state stays) and makes sure its driver file exists.
  // NF_STATUS_INVALID_ARGUMENT for a name that is not a plain file name.
  NF_STATUS Register(const std::string& name) const;
  // Marks it unregistered; NF_STATUS_NOT_FOUND when it is not registered.
  NF_STATUS Unregister(const std::string& name) const;
  // The record; nullopt when there is none or it cannot be read.
  std::optional<TDriverRecord> Read(const std::string& name) const;
  // Replaces the record (the service back end's state changes); false on failure.
  bool Write(const std::string& name, const TDriverRecord& record) const;
  bool IsRunning(const std::string& name) const;
  std::filesystem::path DriverFile(const std::string& name) const;

  // Letters, digits, "_", "-" and ".", not starting with ".", at most 64.
  static bool IsValidName(const std::string& name) noexcept;

 private:
  std::filesystem::path RecordFile(const std::string& name) const;

  std::filesystem::path folder_;  // <state folder>/drivers
};

}  // namespace veq::kit
