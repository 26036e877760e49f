#include "service/veq_main_thread.h"

#include <nlohmann/json.hpp>

#include "foundation/exceptions.h"
#include "foundation/files/paths.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

// The core's UTF-16 as UTF-8, a lone surrogate kept in its three-byte form (which the JSON
// writer escapes back as it was).
std::string FromCore(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char16_t* p = text; *p != 0; ++p) {
    char32_t cp = *p;
    if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace

TVEQMainThread::TVEQMainThread(boost::asio::io_context& loop, const std::string& corePath,
                               const std::string& pipePath, ILogPtr log) {
  if (!FLibrary.LoadLibrary(corePath)) throw CustomVeqException(FLibrary.LastError());
  VEQ_IPCCommand = reinterpret_cast<TVEQIPCCommandProc>(FLibrary.GetSymbol("VEQ_IPCCommand"));
  VEQ_SetIPCCallback =
      reinterpret_cast<TVEQSetIPCCallbackProc>(FLibrary.GetSymbol("VEQ_SetIPCCallback"));
  if (VEQ_IPCCommand == nullptr || VEQ_SetIPCCallback == nullptr) {
    throw CustomVeqException(std::string(kCoreLibraryName) + " is missing required IPC exports");
  }
  VEQIPCServer = std::make_unique<TVEQIPCServer>(loop, pipePath, DefaultPeerPolicy(), log);
  VEQIPCServer->OnClientConnect = [this](TIpcClientId id) { HandleClientConnect(id); };
  VEQIPCServer->OnCommand = [this](TIpcClientId id, const std::string& command,
                                   const std::string& data) { HandleCommand(id, command, data); };
  VEQIPCServer->SetActive(true);
  if (!VEQIPCServer->GetActive()) throw CustomVeqException("Failed to activate VEQ IPC server");
}

TVEQMainThread::~TVEQMainThread() {
  if (FThread.joinable()) {
    {
      std::lock_guard guard(FLock);
      FTerminated = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  FClosed = true;
  for (int n = FInFlight.load(); n != 0; n = FInFlight.load()) FInFlight.wait(n);
  VEQIPCServer.reset();
  FLibrary.UnloadLibrary();
}

void TVEQMainThread::Start() {
  FThread = std::thread([this] { Execute(); });
}

void TVEQMainThread::Execute() {
  try {
    VEQ_SetIPCCallback(&CoreCallback, reinterpret_cast<std::intptr_t>(this));
    VEQ_IPCCommand(u"VEQ_START", u"");
    std::unique_lock lock(FLock);
    FWake.wait(lock, [this] { return FTerminated; });
  } catch (...) {
    // The stop below runs whatever happened.
  }
  try {
    VEQ_IPCCommand(u"VEQ_STOP", u"");
  } catch (...) {
  }
  try {
    VEQ_SetIPCCallback(nullptr, 0);
  } catch (...) {
  }
}

void TVEQMainThread::CoreCallback(std::intptr_t context, const char16_t* command,
                                  const char16_t* data) {
  auto* self = reinterpret_cast<TVEQMainThread*>(context);
  self->FInFlight.fetch_add(1);
  if (!self->FClosed) {
    try {
      nlohmann::ordered_json message;
      message["command"] = FromCore(command);
      message["settings"] = FromCore(data);
      if (message["command"] == "EngineError") {
        std::lock_guard guard(self->FEngineErrorLock);
        self->FEngineError = message["settings"].get<std::string>();
      }
      self->VEQIPCServer->SendJson(message, 0);
    } catch (...) {
      // Pipe errors are silent.
    }
  }
  if (self->FInFlight.fetch_sub(1) == 1) self->FInFlight.notify_all();
}

void TVEQMainThread::HandleClientConnect(TIpcClientId clientId) {
  VEQIPCServer->SendToClient("InitAcc", clientId);
  // The core starts once per run: a client that comes after its failed start hears of it too.
  std::lock_guard guard(FEngineErrorLock);
  if (!FEngineError) return;
  nlohmann::ordered_json message;
  message["command"] = "EngineError";
  message["settings"] = *FEngineError;
  VEQIPCServer->SendJson(message, clientId);
}

void TVEQMainThread::HandleCommand(TIpcClientId, const std::string& command,
                                   const std::string& data) {
  VEQ_IPCCommand(Utf8ToUtf16(command).c_str(), Utf8ToUtf16(data).c_str());
  if (command == "QuitForce" && OnQuitForce) OnQuitForce();
}

}  // namespace veq
