#pragma once
// The service program's two ways to run: the core's install or uninstall export alone, or the
// service in the foreground (the loop on the calling thread) until SIGTERM, SIGINT or
// "QuitForce". Both return the process's exit code.

#include <string>

namespace veq {

inline constexpr const char* kServicePidFileName = "TessalineService.pid";

class TVEQService {
 public:
  // Loads the core, calls the export without arguments and unloads it: 0 when the call was made,
  // 1 when the library or the export is missing or the call raised. "VEQ_Uninstall" answers
  // whether its steps went through: 1 as well when one failed. One step runs at a time: while
  // another holds the data folder's lock, the call waits for it, and says so on stdout.
  static int RunCoreExport(const std::string& corePath, const std::string& name);
  // Serves the pipe in Paths().RunDir with the core at `corePath`. A failed start writes its
  // reason to stderr and gives 1.
  static int Execute(const std::string& corePath);
};

}  // namespace veq
