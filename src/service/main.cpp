// TessalineService: hosts the core and serves the pipe for the desktop programs.
//   TessalineService [--core PATH] [/INSTALL | /UNINSTALL]
// --core replaces the installed core library (tests).

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/files/paths.h"
#include "foundation/text/text_case.h"
#include "platform/peer_policy.h"
#include "service/veq_service.h"

namespace {

constexpr const char* kUsage =
    "Usage: TessalineService [/INSTALL | /UNINSTALL]\n"
    "Hosts Tessaline's filtering core and serves the desktop programs' pipe. It runs as root,\n"
    "started by systemd (tessaline.service) or by scripts/run.\n"
    "  (nothing)   serve in the foreground until SIGTERM, SIGINT or the desktop program's quit\n"
    "  /INSTALL    the install step: the kit's driver record, the self host's line in\n"
    "              /etc/hosts, the data folder's modes and the certificate files\n"
    "  /UNINSTALL  the uninstall step, which undoes what the install step and the service set\n"
    "              up\n"
    "  --help      this text\n";

bool Is(const std::string& arg, const char* name) { return veq::EqualsIgnoreAsciiCase(arg, name); }

}  // namespace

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
  // Anything else than one step, or nothing, starts no service: it would only contend for the
  // running one's pipe.
  const std::string first = args.empty() ? std::string() : args.front();
  const bool known =
      args.empty() || (args.size() == 1 && (Is(first, "/INSTALL") || Is(first, "/UNINSTALL")));
  if (!known) {
    const bool help = args.size() == 1 && (Is(first, "--help") || Is(first, "-h") ||
                                           Is(first, "/?") || Is(first, "/HELP"));
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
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

  if (Is(first, "/INSTALL")) {
    return TVEQService::RunCoreExport(corePath, "VEQ_Install");
  }
  if (Is(first, "/UNINSTALL")) {
    return TVEQService::RunCoreExport(corePath, "VEQ_Uninstall");
  }
  return TVEQService::Execute(corePath);
}
