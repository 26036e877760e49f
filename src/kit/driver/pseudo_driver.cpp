#include "kit/driver/pseudo_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace veq::kit {
namespace {

namespace fs = std::filesystem;

// The state folder and its drivers folder are the kit's alone: made for the owner only. A
// folder that is already there keeps its mode (a state folder set to a shared place must not
// have that place's mode changed).
bool MakePrivateFolder(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return true;
  if (!folder.parent_path().empty() && !MakePrivateFolder(folder.parent_path())) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Written beside the target and renamed over it, so a reader never sees half a file.
bool WriteWhole(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

TPseudoDriver::TPseudoDriver(fs::path stateFolder) : folder_(std::move(stateFolder) / "drivers") {}

bool TPseudoDriver::IsValidName(const std::string& name) noexcept {
  return !name.empty() && name.size() <= 64 && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
         });
}

fs::path TPseudoDriver::RecordFile(const std::string& name) const {
  return folder_ / (name + ".json");
}

fs::path TPseudoDriver::DriverFile(const std::string& name) const {
  return folder_ / (name + ".sys");
}

NF_STATUS TPseudoDriver::Register(const std::string& name) const {
  if (!IsValidName(name)) return NF_STATUS_INVALID_ARGUMENT;
  if (!MakePrivateFolder(folder_)) return NF_STATUS_FAIL;
  TDriverRecord record = Read(name).value_or(TDriverRecord{});
  record.registered = true;
  std::error_code error;
  if (!fs::exists(DriverFile(name), error) &&
      !WriteWhole(DriverFile(name), "tessaline-kit pseudo-driver " + name + "\n")) {
    return NF_STATUS_FAIL;
  }
  return Write(name, record) ? NF_STATUS_SUCCESS : NF_STATUS_FAIL;
}

NF_STATUS TPseudoDriver::Unregister(const std::string& name) const {
  if (!IsValidName(name)) return NF_STATUS_INVALID_ARGUMENT;
  std::optional<TDriverRecord> record = Read(name);
  if (!record || !record->registered) return NF_STATUS_NOT_FOUND;
  record->registered = false;
  return Write(name, *record) ? NF_STATUS_SUCCESS : NF_STATUS_FAIL;
}

std::optional<TDriverRecord> TPseudoDriver::Read(const std::string& name) const {
  if (!IsValidName(name)) return std::nullopt;
  std::ifstream file(RecordFile(name), std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  const nlohmann::json root = nlohmann::json::parse(text.str(), nullptr, false);
  if (!root.is_object()) return std::nullopt;
  try {
    TDriverRecord record;
    const auto state = root.value("state", 0u);
    if (state > static_cast<unsigned>(TDriverState::Paused)) return std::nullopt;
    record.registered = root.value("registered", false);
    record.state = static_cast<TDriverState>(state);
    record.win32ExitCode = root.value("win32ExitCode", 0);
    record.serviceExitCode = root.value("serviceExitCode", 0);
    return record;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a value of the wrong type
  }
}

bool TPseudoDriver::Write(const std::string& name, const TDriverRecord& record) const {
  if (!IsValidName(name) || !MakePrivateFolder(folder_)) return false;
  const nlohmann::json root = {{"registered", record.registered},
                               {"state", static_cast<unsigned>(record.state)},
                               {"win32ExitCode", record.win32ExitCode},
                               {"serviceExitCode", record.serviceExitCode}};
  return WriteWhole(RecordFile(name), root.dump() + "\n");
}

bool TPseudoDriver::IsRunning(const std::string& name) const {
  const std::optional<TDriverRecord> record = Read(name);
  return record && record->registered && record->state == TDriverState::Running;
}

}  // namespace veq::kit
