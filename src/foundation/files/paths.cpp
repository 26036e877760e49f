/*
 * Computes the layout in a local record and then moves it into the one global that Paths()
 * returns. Initialize() takes the data folder from the environment and the program folder from the
 * running executable, and the two-argument form does the rest. The global has no lock, and the
 * filter path and temp cleaning read it too, so Initialize must come first.
 */
#include "foundation/files/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/files/system_root.h"
#include "foundation/text/string_utils.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDataDirVariable = "TESSALINE_DATA_DIR";
constexpr const char* kDefaultDataDir = "/var/lib/tessaline/";
constexpr const char* kRunDirVariable = "TESSALINE_RUN_DIR";
constexpr const char* kDefaultRunDir = "/run/tessaline/";

TVEQPaths gPaths;

// An empty path becomes "/", the root folder, not an empty string.
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

std::string RunningProgramFolder() {
  std::error_code error;
  // The link leads to the executable itself, so the result doesn't depend on the working directory
  // or on argv[0].
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return "/";
  return WithSlash(exe.parent_path().string());
}

// The variable's value, or the fallback where it is unset or empty.
const char* EnvOr(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

const TVEQPaths& Paths() { return gPaths; }

void TVEQPath::Initialize() {
  Initialize(EnvOr(kDataDirVariable, kDefaultDataDir), RunningProgramFolder());
}

void TVEQPath::Initialize(const std::string& dataDir, const std::string& appDir) {
  TVEQPaths p;
  p.AppDir = WithSlash(appDir);
  p.DataDir = WithSlash(dataDir);
  // The first parent_path only removes the trailing slash: "/var/lib/tessaline/" gives
  // "/var/lib/tessaline", then "/var/lib", and WithSlash makes it "/var/lib/".
  p.CommonAppDataDir = WithSlash(fs::path(p.DataDir).parent_path().parent_path().string());
  p.ConfigDir = p.DataDir + "config/";
  p.LogsDir = p.DataDir + "logs/";
  p.TempDir = p.DataDir + "temp/";
  p.SSLDir = p.DataDir + "SSL/";
  p.LocalDir = p.DataDir + "local/";
  p.FiltersDir = p.ConfigDir + "filters/";
  p.ResourcesDir = p.AppDir + "resources/";
  p.UsersDir = SystemPath("/home");
  p.RootHomeDir = SystemPath("/root");
  // Read from the environment here, so it applies to the form with given folders as well.
  p.RunDir = WithSlash(EnvOr(kRunDirVariable, kDefaultRunDir));
  p.SettingsFile = p.ConfigDir + "app.json";
  p.ApplicationsFile = p.ConfigDir + "applications.json";
  p.CustomFiltersFile = p.ConfigDir + "custom_filters.json";
  p.DefaultFiltersFile = p.ConfigDir + "default_filters.json";
  p.FilterSubscriptionsFile = p.ConfigDir + "filter_subscriptions.json";
  p.HttpsRulesFile = p.ConfigDir + "https_rules.json";
  p.WhitelistFile = p.FiltersDir + "veq-whitelist.txt";
  p.CustomRulesFile = p.FiltersDir + "custom.txt";
  p.GuiExeFile = p.AppDir + std::string(kGuiProgramName);
  p.ServiceExeFile = p.AppDir + std::string(kServiceProgramName);
  p.ServiceLogFile = p.LogsDir + "service.log";
  // A reference obtained from Paths() earlier stays valid, but the strings behind it change.
  gPaths = std::move(p);

  // A folder that already exists is no error, so running this again does no harm.
  for (const std::string* dir :
       {&gPaths.DataDir, &gPaths.ConfigDir, &gPaths.LogsDir, &gPaths.TempDir, &gPaths.SSLDir,
        &gPaths.LocalDir, &gPaths.FiltersDir}) {
    std::error_code error;
    fs::create_directories(*dir, error);
    if (error) break;  // the components create the rest when they first write
  }
}

std::string TVEQPath::getEnvPath(const std::string& envVar) {
  const char* value = std::getenv(envVar.c_str());
  return WithSlash(value != nullptr ? value : "");
}

std::string TVEQPath::GetNormalizedFilterPath(const std::string& filterName) {
  const std::string name = TStringUtils::NormalizeString(filterName);
  if (name.empty()) return {};
  return gPaths.FiltersDir + name + ".txt";
}

void TVEQPath::CleanTempFolder() {
  std::error_code error;
  fs::directory_iterator it(gPaths.TempDir, error);
  // A missing folder sets `error` and the loop never starts; a failed step ends it. is_directory
  // follows links, so a link to a folder stays, while a link to a file is removed without touching
  // its target.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    if (!it->is_directory(ignored)) fs::remove(it->path(), ignored);
  }
}

}  // namespace veq
