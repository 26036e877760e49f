/*
 * Serves the pipe on a Unix stream socket: Listen takes the lock and binds, Accept admits the
 * peers the policy allows, and an admitted client then alternates between ReadHeader and ReadBody,
 * whose messages end in the owner's OnCommand. Outgoing messages are framed once in SendJson,
 * passed to the loop thread and queued per client, one write at a time. Drop ends an admitted
 * connection, be it for an error, an oversized message, a full queue or Close.
 */
#include "ipc/ipc_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "ipc/ipc_wire.h"

namespace veq {

namespace asio = boost::asio;
using Local = asio::local::stream_protocol;

namespace {

// One admitted client. Pending handlers hold it by shared pointer, so the buffers a read fills
// outlive its removal from the map.
struct TConnection {
  TConnection(TIpcClientId id, Local::socket socket) : Id(id), Socket(std::move(socket)) {}

  TIpcClientId Id;
  Local::socket Socket;
  unsigned char Header[kIpcFrameHeaderBytes] = {};
  std::string Body;
  // Frames are shared between clients, so a broadcast keeps its bytes in memory once.
  std::deque<std::shared_ptr<const std::string>> Queue;
  std::size_t QueuedBytes = 0;
  bool Writing = false;
};

using TConnectionPtr = std::shared_ptr<TConnection>;

}  // namespace

// Everything below runs on the loop thread; handlers keep the state alive, and the owner
// pointer is cleared when the component is freed so late handlers raise no events.
struct TVEQIPCServer::TImpl : std::enable_shared_from_this<TImpl> {
  TImpl(TVEQIPCServer* owner, asio::io_context& loop, std::string path, TPeerPolicy policy,
        ILogPtr log)
      : Owner(owner),
        Loop(loop),
        Path(std::move(path)),
        Policy(std::move(policy)),
        Log(std::move(log)) {}

  bool Listen() {
    if (Acceptor) return true;
    const std::string lockPath = PipeLockPath(Path);
    // Close leaves this file in place, since only the flock on it counts; the kernel lets that go
    // when the process dies. O_CLOEXEC keeps a program started from here from holding it on.
    LockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (LockFd < 0) return false;
    if (flock(LockFd, LOCK_EX | LOCK_NB) != 0) {  // another process serves the name
      ReleaseLock();
      return false;
    }
    // Needs the lock: without it this would take the socket path from a running server. Bind fails
    // while the path exists.
    unlink(Path.c_str());  // left behind by a server that was killed
    boost::system::error_code error;
    Local::acceptor acceptor(Loop);
    acceptor.open(Local(), error);
    if (!error) acceptor.bind(Local::endpoint(Path), error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
      ReleaseLock();
      return false;
    }
    chmod(Path.c_str(), 0660);
    if (const auto group = ServiceGroupId()) {
      // An owner of -1 leaves the user unchanged, so only the group is set.
      if (chown(Path.c_str(), static_cast<uid_t>(-1), *group) != 0) {
        // Root and members of the group are let in either way; others cannot connect.
      }
    }
    Acceptor.emplace(std::move(acceptor));
    // An atomic mirror of Acceptor, which GetActive can read without touching the loop's state.
    Listening = true;
    Accept();
    return true;
  }

  void Close() {
    if (!Acceptor) return;
    boost::system::error_code ignored;
    Acceptor->close(ignored);
    Acceptor.reset();
    Listening = false;
    // Removed before the lock is released; afterwards another process might already have bound its
    // own socket at this path.
    unlink(Path.c_str());
    ReleaseLock();
    while (!Clients.empty()) Drop(Clients.begin()->second);
  }

  void ReleaseLock() {
    if (LockFd >= 0) close(LockFd);
    LockFd = -1;
  }

  void Accept() {
    Acceptor->async_accept(
        [self = shared_from_this()](boost::system::error_code error, Local::socket socket) {
          if (!self->Acceptor) return;
          if (!error) self->Admit(std::move(socket));
          // An aborted accept must not start again: after a Close and a new Listen, Acceptor is
          // set once more, and the old handler would begin a second chain beside the new one.
          if (error != asio::error::operation_aborted) self->Accept();
        });
  }

  void Admit(Local::socket socket) {
    ucred cred{};
    socklen_t size = sizeof(cred);
    // The kernel supplies these credentials, not the client. A failed lookup counts as a refusal,
    // before anything is read.
    if (getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
        !Policy({.Pid = cred.pid, .Uid = cred.uid, .Gid = cred.gid})) {
      if (Log) {
        Log->Warning("[IPC] Refused a client: uid=" + std::to_string(cred.uid) +
                     " pid=" + std::to_string(cred.pid));
      }
      boost::system::error_code ignored;
      socket.close(ignored);
      return;
    }
    // Counting up before use makes the first id 1 and keeps 0 free to mean all clients.
    auto connection = std::make_shared<TConnection>(++LastClientId, std::move(socket));
    Clients.emplace(connection->Id, connection);
    // The client is already in the map, so the handler can send to this id at once.
    if (Owner && Owner->OnClientConnect) Owner->OnClientConnect(connection->Id);
    ReadHeader(connection);
  }

  void ReadHeader(const TConnectionPtr& connection) {
    asio::async_read(
        connection->Socket, asio::buffer(connection->Header),
        [self = shared_from_this(), connection](boost::system::error_code error, std::size_t) {
          if (error) return self->Drop(connection);
          const std::uint32_t size = ReadIpcFrameLength(connection->Header);
          // Checked before ReadBody sizes its buffer, so the prefix alone cannot demand more than
          // 16 MiB.
          if (size > kMaxIpcMessageBytes) return self->Drop(connection);
          if (size == 0) return self->ReadHeader(connection);  // empty: ignored
          self->ReadBody(connection, size);
        });
  }

  void ReadBody(const TConnectionPtr& connection, std::uint32_t size) {
    connection->Body.resize(size);
    asio::async_read(
        connection->Socket, asio::buffer(connection->Body),
        [self = shared_from_this(), connection](boost::system::error_code error, std::size_t) {
          if (error) return self->Drop(connection);
          self->HandlePipeMessage(connection->Id, connection->Body);
          // The command handler may have led to a Drop, for instance through a reply that
          // overfilled the queue; then reading ends here.
          if (self->Clients.contains(connection->Id)) self->ReadHeader(connection);
        });
  }

  // Text that is not JSON, or an exception from the command handler, becomes an OnError, and the
  // connection stays open.
  void HandlePipeMessage(TIpcClientId id, const std::string& bytes) {
    if (!Owner) return;
    try {
      if (auto message = ParseIpcMessage(bytes)) {
        Owner->DoCommand(id, message->Command, message->Data);
      }
    } catch (const std::exception& e) {
      Owner->DoError(std::string("Error processing message: ") + e.what());
    }
  }

  void Deliver(const std::shared_ptr<const std::string>& frame, TIpcClientId pipe) {
    if (!Owner) return;
    // A failed activation leaves FActive set, so a later send tries to listen again.
    if (Owner->FActive && !Acceptor && !Listen()) {
      Owner->DoError("Failed to reactivate server: cannot listen on " + Path);
    }
    if (!Acceptor) {
      if (Owner->FActive) Owner->DoError("Cannot send message: server not active");
      return;
    }
    if (pipe != 0) {
      if (const auto it = Clients.find(pipe); it != Clients.end()) Enqueue(it->second, frame);
      return;
    }
    // Enqueue may drop a client and so erase it from Clients, which would break a loop running
    // over the map itself.
    std::vector<TConnectionPtr> all;
    for (const auto& [id, connection] : Clients) all.push_back(connection);
    for (const TConnectionPtr& connection : all) Enqueue(connection, frame);
  }

  void Enqueue(const TConnectionPtr& connection, const std::shared_ptr<const std::string>& frame) {
    if (!Clients.contains(connection->Id)) return;  // dropped by an earlier write
    // The frame being written still counts. With 30 MiB queued, a 2 MiB frame just fits, while a 3
    // MiB one drops the client.
    if (connection->QueuedBytes + frame->size() > kMaxIpcClientQueueBytes) {
      return Drop(connection);  // it reconnects and asks for the state again
    }
    connection->Queue.push_back(frame);
    connection->QueuedBytes += frame->size();
    // If a write is under way, its handler reaches the new frame by calling WriteNext again. Two
    // overlapping async_write calls on one socket could mix their bytes.
    if (!connection->Writing) WriteNext(connection);
  }

  void WriteNext(const TConnectionPtr& connection) {
    if (connection->Queue.empty()) {
      connection->Writing = false;
      return;
    }
    connection->Writing = true;
    asio::async_write(
        connection->Socket, asio::buffer(*connection->Queue.front()),
        [self = shared_from_this(), connection](boost::system::error_code error, std::size_t) {
          if (error) return self->Drop(connection);
          connection->QueuedBytes -= connection->Queue.front()->size();
          connection->Queue.pop_front();
          self->WriteNext(connection);
        });
  }

  void Drop(TConnectionPtr connection) {  // a copy: the map may hold the last reference
    // Closing the socket makes pending reads and writes fail, and their handlers come back here;
    // the erase count lets only the first call raise OnClientDisconnect.
    if (Clients.erase(connection->Id) == 0) return;
    boost::system::error_code ignored;
    connection->Socket.close(ignored);
    connection->Queue.clear();
    connection->QueuedBytes = 0;
    if (Owner && Owner->OnClientDisconnect) Owner->OnClientDisconnect(connection->Id);
  }

  TVEQIPCServer* Owner;
  asio::io_context& Loop;
  const std::string Path;
  const TPeerPolicy Policy;
  const ILogPtr Log;
  std::optional<Local::acceptor> Acceptor;
  int LockFd = -1;
  std::map<TIpcClientId, TConnectionPtr> Clients;
  TIpcClientId LastClientId = 0;
  std::atomic<bool> Listening{false};
};

TVEQIPCServer::TVEQIPCServer(asio::io_context& loop, std::string pipePath, TPeerPolicy policy,
                             ILogPtr log)
    : TVEQIPCBase(pipePath),
      FServer(std::make_shared<TImpl>(this, loop, std::move(pipePath), std::move(policy),
                                      std::move(log))) {}

TVEQIPCServer::~TVEQIPCServer() {
  FActive = false;
  // Cleared before Close, so dropping the clients raises no events on a component that is being
  // destroyed.
  FServer->Owner = nullptr;
  FServer->Close();
}

bool TVEQIPCServer::GetActive() const { return FServer->Listening; }

// FActive is the requested state, Listening the actual one. They differ after a failed Listen, and
// switching off then raises no OnDisconnect.
void TVEQIPCServer::SetActive(bool value) {
  if (value == FActive) return;
  FActive = value;
  if (value) {
    if (FServer->Listen()) {
      DoConnect();
    } else {
      DoError("Failed to activate server");
    }
  } else if (FServer->Listening) {
    FServer->Close();
    DoDisconnect();
  }
}

void TVEQIPCServer::SendJson(const nlohmann::ordered_json& jsonObj, TIpcClientId pipe) {
  if (!FActive) return;
  try {
    // Serialised on the calling thread, so the loop gets finished bytes and a failure is reported
    // from here. The weak pointer below lets a send that is still waiting lapse once the server is
    // gone.
    auto frame = std::make_shared<const std::string>(FrameIpcMessage(WriteIpcMessage(jsonObj)));
    // Inline on the loop thread, so a greeting sent from the connect event comes first.
    asio::dispatch(FServer->Loop, [weak = std::weak_ptr<TImpl>(FServer), frame, pipe] {
      if (const auto server = weak.lock()) server->Deliver(frame, pipe);
    });
  } catch (const std::exception& e) {
    DoError(std::string("Error sending JSON: ") + e.what());
  }
}

void TVEQIPCServer::SendToClient(const std::string& command, TIpcClientId clientId) {
  nlohmann::ordered_json message;
  message["command"] = command;
  SendJson(message, clientId);
}

}  // namespace veq
