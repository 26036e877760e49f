/*
 * Joins the server, which holds the connections, to the routes and the messaging that answer them.
 * Requests and messages come in through the server's callbacks, and the messaging sends its
 * notices back out through Broadcast. Set-up goes from exporting the files to checking them,
 * binding, and publishing the ports; with files it can't use it ends with nothing bound.
 */
#include "core/local_proxy/local_proxy.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "foundation/exceptions.h"
#include "foundation/files/paths.h"
#include "foundation/filters/maker_settings.h"
#include "platform/certs/cert_utils.h"

namespace veq {
namespace {

std::string Failure(const char* what, const std::exception& error) {
  return std::string(what) + " failed (" + ExceptionClassName(error) + ": " + error.what() + ")";
}

}  // namespace

TLocalProxy::TLocalProxy(ILocalProxyHost& host, ILocalProxyPortSink& portSink)
    : FHost(host),
      FPortSink(portSink),
      FLog(host.Log() ? host.Log() : std::make_shared<TEmptyLog>()),
      FServer(FLog),
      FMessaging(host, [this](const std::string& text) { FServer.Broadcast(text); }) {
  FServer.OnCommandGet = [this](const TLocalRequest& request, TLocalResponse& response) {
    HandleLocalRequest(FHost, request, response);
  };
  FServer.OnMessage = [this](ILocalProxyClient& connection, std::string_view text) {
    FMessaging.LocalProxyMessage(connection, text);
  };
  FServer.OnClosed = [this](const ILocalProxyClient& connection) {
    FMessaging.ConnectionClosed(connection);
  };
  FServer.OnProxiedUser = [this](const TLoopbackEnds& ends) { return FHost.ProxiedUser(ends); };
}

TLocalProxy::~TLocalProxy() { Stop(); }

void TLocalProxy::SetupLocalProxy() {
  try {
    TCertUtils::ExportCertificates(std::string(kSelfHost));
  } catch (const std::exception& e) {
    // Not fatal: files left by an earlier start may still do, and the checks below decide.
    FLog->Error(Failure("ExportCertificates", e));
  }
  const std::string certificateFile = Paths().LocalDir + std::string(kSelfCertificateFileName);
  const std::string keyFile = Paths().LocalDir + std::string(kSelfKeyFileName);
  FServer.SetTlsFiles(certificateFile, keyFile);
  std::error_code error;
  if (!std::filesystem::exists(certificateFile, error) ||
      !std::filesystem::exists(keyFile, error)) {
    return;
  }
  if (IsPemFile(certificateFile) && IsPemFile(keyFile)) {
    SetLocalProxyBindings(0);
    return;
  }
  std::filesystem::remove(certificateFile, error);
  std::filesystem::remove(keyFile, error);
}

void TLocalProxy::SetLocalProxyBindings(int retry) {
  try {
    const TLocalProxyPorts ports = FServer.Activate();
    {
      std::lock_guard lock(FPortsLock);
      FPorts = ports;
    }
    // Called with FPortsLock released, so a sink that asks for Ports() doesn't deadlock. If it
    // raises, the server is closed and tried again like a failed binding.
    FPortSink.SetLocalProxyPorts(ports);
  } catch (const std::exception& e) {
    FLog->Error(Failure("LocalProxy SetBindings", e) + " retry=" + std::to_string(retry));
    FServer.Deactivate();
    // From 0 this makes two attempts, logged as retry=0 and retry=1; a second failure leaves the
    // server closed.
    if (retry <= 0) SetLocalProxyBindings(retry + 1);
  }
}

bool TLocalProxy::IsPemFile(const std::string& fileName) {
  try {
    std::ifstream file(fileName);
    std::string line;
    // An empty file has no first line to read, so it doesn't count as PEM.
    if (!file || !std::getline(file, line)) return false;
    return line.starts_with("-----BEGIN");
  } catch (const std::exception&) {
    return false;
  }
}

TLocalProxyPorts TLocalProxy::Ports() const {
  std::lock_guard lock(FPortsLock);
  return FPorts;
}

bool TLocalProxy::Active() const { return FServer.Active(); }

void TLocalProxy::Stop() {
  // Goes first because it joins the notice threads, and these broadcast through the server.
  FMessaging.Stop();
  FServer.Deactivate();
}

}  // namespace veq
