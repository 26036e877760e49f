/*
 * Runs the client side of a framed JSON conversation over a QLocalSocket. Outgoing messages pass
 * through SendJson, which moves to the socket's thread and reconnects if needed before it writes a
 * frame. Incoming bytes gather in Buffer, from which ReadMessages cuts whole frames for
 * HandleMessage, and that passes command and data to DoCommand. FActive is the owner's wish and
 * the socket's state the fact: the timer and the sends try to bring the second in line with the
 * first.
 */
#include "gui/ipc/ipc_client.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "foundation/text/json_reader.h"
#include "ipc/ipc_wire.h"

namespace veq {

struct TVEQIPCClient::TImpl {
  QLocalSocket Socket;
  QTimer ReconnectTimer;
  std::string Buffer;  // received bytes not yet a whole message
  int ConnectTimeout = 1000;
  int ReconnectInterval = 5000;
};

TVEQIPCClient::TVEQIPCClient(std::string pipeName)
    : TVEQIPCBase(std::move(pipeName)), FImpl(std::make_unique<TImpl>()) {
  FImpl->ReconnectTimer.setInterval(FImpl->ReconnectInterval);
  QObject::connect(&FImpl->ReconnectTimer, &QTimer::timeout, [this] {
    if (FActive && !GetIsConnected()) KeepAlive();
  });
  QObject::connect(&FImpl->Socket, &QLocalSocket::readyRead, [this] { ReadMessages(); });
  // A broken connection waits for the next tick or send; the owner hears of it at once.
  QObject::connect(&FImpl->Socket, &QLocalSocket::disconnected, [this] {
    if (FActive) DoDisconnect();
  });
}

TVEQIPCClient::~TVEQIPCClient() {
  // Cleared first, so that the disconnected signal raised by abort below does not call
  // DoDisconnect on a client being destroyed.
  FActive = false;
  FImpl->ReconnectTimer.stop();
  if (GetIsConnected()) {
    WaitForResponses(FImpl->ConnectTimeout);
    FImpl->Socket.abort();
  }
}

bool TVEQIPCClient::GetIsConnected() const {
  return FImpl->Socket.state() == QLocalSocket::ConnectedState;
}

int TVEQIPCClient::ConnectTimeout() const { return FImpl->ConnectTimeout; }
void TVEQIPCClient::SetConnectTimeout(int milliseconds) { FImpl->ConnectTimeout = milliseconds; }
int TVEQIPCClient::ReconnectInterval() const { return FImpl->ReconnectInterval; }
bool TVEQIPCClient::ReconnectTimerActive() const { return FImpl->ReconnectTimer.isActive(); }

void TVEQIPCClient::SetReconnectInterval(int milliseconds) {
  if (milliseconds <= 0) return;
  FImpl->ReconnectInterval = milliseconds;
  FImpl->ReconnectTimer.setInterval(milliseconds);
}

void TVEQIPCClient::SetActive(bool value) {
  if (value == FActive) return;
  // Set before the socket is touched: Connect can then run as active, and on the way off the
  // disconnected handler stays quiet, leaving the one DoDisconnect to the code below.
  FActive = value;
  if (value) {
    // Connect also returns true when the server did not answer, so the timer starts and keeps
    // trying; only an exception leaves it stopped.
    if (Connect("Failed to connect to server", "Error connecting: ")) {
      FImpl->ReconnectTimer.start();
    }
    return;
  }
  FImpl->ReconnectTimer.stop();
  try {
    if (GetIsConnected()) {
      WaitForResponses(FImpl->ConnectTimeout);
      FImpl->Socket.abort();
      FImpl->Buffer.clear();
      DoDisconnect();
    }
  } catch (const std::exception& e) {
    DoError(std::string("Error disconnecting: ") + e.what());
  }
}

bool TVEQIPCClient::Connect(const char* failure, const char* errorPrefix) {
  try {
    QLocalSocket& socket = FImpl->Socket;
    // Drops what is left of an earlier attempt. Buffer goes with it, as half a frame from the old
    // connection would shift every frame boundary of the new one.
    socket.abort();
    FImpl->Buffer.clear();
    socket.setServerName(QString::fromStdString(FPipeName));
    socket.connectToServer();
    if (socket.waitForConnected(FImpl->ConnectTimeout)) {
      DoConnect();
    } else {
      socket.abort();
      DoError(failure);
    }
    return true;
  } catch (const std::exception& e) {
    DoError(errorPrefix + std::string(e.what()));
    return false;
  }
}

void TVEQIPCClient::KeepAlive() {
  if (FActive && !GetIsConnected()) Connect("KeepAlive: Failed to reconnect", "KeepAlive error: ");
}

// Each pass waits only for the time left, so several partial writes together stay within
// timeoutMs. It waits for bytes to be written, not for an answer.
void TVEQIPCClient::WaitForResponses(int timeoutMs) {
  QLocalSocket& socket = FImpl->Socket;
  const QDeadlineTimer deadline(timeoutMs);
  while (GetIsConnected() && socket.bytesToWrite() > 0 && !deadline.hasExpired()) {
    socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
  }
}

void TVEQIPCClient::SendJson(const nlohmann::ordered_json& jsonObj, TIpcClientId pipe) {
  QLocalSocket& socket = FImpl->Socket;
  // A QLocalSocket may only be used on its own thread. The message is copied into the queued call,
  // which returns to the caller before anything is sent, so errors show up later through DoError.
  if (QThread::currentThread() != socket.thread()) {
    QMetaObject::invokeMethod(
        &socket, [this, jsonObj, pipe] { SendJson(jsonObj, pipe); }, Qt::QueuedConnection);
    return;
  }
  if (FActive && !GetIsConnected()) KeepAlive();
  if (GetIsConnected()) {
    try {
      const std::string frame = FrameIpcMessage(WriteIpcMessage(jsonObj));
      socket.write(frame.data(), static_cast<qint64>(frame.size()));
      socket.flush();
    } catch (const std::exception& e) {
      DoError(std::string("Error sending JSON: ") + e.what());
    }
  } else if (FActive) {
    DoError("Cannot send message: not connected to server");
  }
}

void TVEQIPCClient::ReadMessages() {
  QLocalSocket& socket = FImpl->Socket;
  const QByteArray bytes = socket.readAll();
  FImpl->Buffer.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // A handler may disconnect (emptying the buffer) or run a nested event loop that reads on.
  while (FImpl->Buffer.size() >= kIpcFrameHeaderBytes) {
    unsigned char header[kIpcFrameHeaderBytes];
    std::copy_n(FImpl->Buffer.begin(), kIpcFrameHeaderBytes, header);
    const std::uint32_t length = ReadIpcFrameLength(header);
    // Checked before waiting for the body, so a huge length does not make Buffer grow. With the
    // length unusable the next frame's start is unknown, hence the connection is dropped.
    if (length > kMaxIpcMessageBytes) {
      DoError("Error processing message: message too long");
      socket.abort();
      FImpl->Buffer.clear();
      return;
    }
    // An incomplete frame stays in Buffer until more bytes arrive. With one and a half frames
    // received, the first is handled and the half is kept.
    if (FImpl->Buffer.size() < kIpcFrameHeaderBytes + length) return;
    std::string message = FImpl->Buffer.substr(kIpcFrameHeaderBytes, length);
    // Removed before the message is handled, so a nested read or a disconnect in the handler finds
    // Buffer consistent and does not see this message again.
    FImpl->Buffer.erase(0, kIpcFrameHeaderBytes + length);
    HandleMessage(message);
  }
}

// Empty messages and JSON that is not an object are dropped silently. A missing or non-string
// "command" still reaches DoCommand, as an empty string, and missing or null "settings" give empty
// data.
void TVEQIPCClient::HandleMessage(const std::string& bytes) {
  if (bytes.empty()) return;
  try {
    const auto message = ReadJson<nlohmann::ordered_json>(bytes);
    if (!message.is_object()) return;
    std::string command;
    if (const auto found = message.find("command"); found != message.end() && found->is_string()) {
      command = found->get<std::string>();
    }
    // The service sends "settings" as a string holding the core's text: that text is the data.
    std::string data;
    if (const auto settings = message.find("settings");
        settings != message.end() && !settings->is_null()) {
      data = settings->is_string() ? settings->get<std::string>() : WriteIpcMessage(*settings);
    }
    DoCommand(static_cast<TIpcClientId>(FImpl->Socket.socketDescriptor()), command, data);
  } catch (const std::exception& e) {
    DoError(std::string("Error processing message: ") + e.what());
  }
}

}  // namespace veq
