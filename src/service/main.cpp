// TessalineService: hosts the core and serves the pipe for the desktop programs.
//   TessalineService [--core PATH] [/INSTALL | /UNINSTALL]
// --core replaces the installed core library (tests).

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/files/paths.h"
#include "foundation/text/text_case.h"
#include "ipc/peer_policy.h"
#include "service/veq_service.h"

int main(int argc, char** argv) {
  using namespace veq;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string corePath;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--core") {
      corePath = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i + 2));
      break;
    }
  }

  // app.json holds the proxy password: what the core writes is 0640 root:tessaline, folders 0750.
  umask(027);
  if (const auto group = ServiceGroupId()) {
    if (setgid(*group) != 0) {
      // Not root: the files keep the user's own group.
    }
  }

  TVEQPath::Initialize();
  if (chdir(Paths().AppDir.c_str()) != 0) {
    // The core is opened by absolute path; a missing program folder shows there.
  }
  if (corePath.empty()) corePath = Paths().AppDir + std::string(kCoreLibraryName);

  const std::string first = args.empty() ? std::string() : args.front();
  if (EqualsIgnoreAsciiCase(first, "/INSTALL")) {
    return TVEQService::RunCoreExport(corePath, "VEQ_Install");
  }
  if (EqualsIgnoreAsciiCase(first, "/UNINSTALL")) {
    return TVEQService::RunCoreExport(corePath, "VEQ_Uninstall");
  }
  return TVEQService::Execute(corePath);
}
