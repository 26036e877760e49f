#pragma once
// Where every file of the system lives. The layout is computed once by TVEQPath::Initialize,
// called from each program's main and from test fixtures before any other thread starts, and
// is read-only afterwards. Folder paths end with "/".

#include <string>
#include <string_view>

namespace veq {

// The program files of an installation, all in AppDir.
inline constexpr std::string_view kGuiProgramName = "TessalineGUI";
inline constexpr std::string_view kServiceProgramName = "TessalineService";
inline constexpr std::string_view kNetFilterLibraryName = "libveqnetfilterdrv.so";
inline constexpr std::string_view kNetworkLibraryName = "libveqnetworkdrv.so";
inline constexpr std::string_view kCoreLibraryName = "libveqcore.so";

struct TVEQPaths {
  // Windows-only folders; empty here.
  std::string WindowsDir, System32Dir, DriversDir;
  std::string AppDir;            // folder of the running program
  std::string CommonAppDataDir;  // parent of DataDir
  std::string DataDir;           // $TESSALINE_DATA_DIR or /var/lib/tessaline/
  std::string ConfigDir, LogsDir, TempDir, SSLDir, LocalDir, FiltersDir;
  std::string ResourcesDir;  // AppDir + "resources/", read only
  std::string UsersDir;      // parent of the users' home folders, no trailing "/"
  std::string RootHomeDir;   // root's home folder, no trailing "/"
  std::string RunDir;        // $TESSALINE_RUN_DIR or /run/tessaline/: the service's socket and
                             // pid file; not created here
  std::string SettingsFile, ApplicationsFile, CustomFiltersFile, DefaultFiltersFile,
      FilterSubscriptionsFile, HttpsRulesFile, WhitelistFile, CustomRulesFile, GuiExeFile,
      ServiceExeFile, ServiceLogFile;
};

// The current layout (all empty before Initialize).
const TVEQPaths& Paths();

class TVEQPath {
 public:
  // Computes the layout from the environment and the running program, then creates DataDir,
  // ConfigDir, LogsDir, TempDir, SSLDir, LocalDir and FiltersDir in that order, stopping silently
  // at the first failure. Never raises.
  static void Initialize();
  // The same with the data folder and program folder given (tests).
  static void Initialize(const std::string& dataDir, const std::string& appDir);

  // The variable's value with a trailing "/" added; "/" when unset.
  static std::string getEnvPath(const std::string& envVar);
  // FiltersDir + NormalizeString(name) + ".txt"; empty when nothing usable remains.
  static std::string GetNormalizedFilterPath(const std::string& filterName);
  // Deletes the files directly inside TempDir; sub-folders stay. Reports nothing.
  static void CleanTempFolder();
};

}  // namespace veq
