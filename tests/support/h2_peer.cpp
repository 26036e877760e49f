#include "tests/support/h2_peer.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstring>

namespace veq::test {
namespace {

std::vector<nghttp2_nv> NameValues(const H2Fields& fields) {
  std::vector<nghttp2_nv> nva;
  for (const auto& [name, value] : fields) {
    nva.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                   reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
                   value.size(), NGHTTP2_NV_FLAG_NONE});
  }
  return nva;
}

}  // namespace

struct H2Peer::Callbacks {
  static H2Peer& Self(void* data) { return *static_cast<H2Peer*>(data); }

  static int Header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                    std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength,
                    std::uint8_t, void* data) {
    H2Stream& stream = Self(data).streams_[frame->hd.stream_id];
    std::pair<std::string, std::string> field{
        std::string(reinterpret_cast<const char*>(name), nameLength),
        std::string(reinterpret_cast<const char*>(value), valueLength)};
    (frame->headers.cat == NGHTTP2_HCAT_HEADERS && !stream.Head.empty() ? stream.Trailers
                                                                        : stream.Head)
        .push_back(std::move(field));
    return 0;
  }

  static int FrameReceived(nghttp2_session*, const nghttp2_frame* frame, void* data) {
    H2Peer& self = Self(data);
    if (frame->hd.type == NGHTTP2_GOAWAY) {
      self.goAway_ = true;
      self.goAwayCode_ = frame->goaway.error_code;
    }
    if (frame->hd.type == NGHTTP2_WINDOW_UPDATE && frame->hd.stream_id != 0) {
      ++self.streams_[frame->hd.stream_id].WindowUpdates;
    }
    if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) {
      self.streams_[frame->hd.stream_id].Ended = true;
    }
    return 0;
  }

  static int DataChunk(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* bytes,
                       std::size_t length, void* data) {
    Self(data).streams_[id].Body.append(reinterpret_cast<const char*>(bytes), length);
    return 0;
  }

  static int StreamClosed(nghttp2_session*, std::int32_t id, std::uint32_t code, void* data) {
    H2Stream& stream = Self(data).streams_[id];
    if (code != NGHTTP2_NO_ERROR || !stream.Ended) {
      stream.Reset = true;
      stream.ResetCode = code;
    }
    return 0;
  }

  static ssize_t Read(nghttp2_session* session, std::int32_t id, std::uint8_t* buffer,
                      std::size_t length, std::uint32_t* flags, nghttp2_data_source*, void* data) {
    H2Stream& stream = Self(data).streams_[id];
    const std::size_t count = std::min(length, stream.Out.size());
    std::memcpy(buffer, stream.Out.data(), count);
    stream.Out.erase(0, count);
    if (stream.Out.empty() && stream.OutEnded) {
      *flags |= NGHTTP2_DATA_FLAG_EOF;
      if (!stream.OutTrailers.empty()) {
        const std::vector<nghttp2_nv> nva = NameValues(stream.OutTrailers);
        nghttp2_submit_trailer(session, id, nva.data(), nva.size());
        *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
      }
    } else if (count == 0) {
      return NGHTTP2_ERR_DEFERRED;
    }
    return static_cast<ssize_t>(count);
  }
};

H2Peer::H2Peer(bool server, bool readSlowly, std::uint32_t eagerStreams) {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, Callbacks::Header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Callbacks::FrameReceived);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Callbacks::DataChunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Callbacks::StreamClosed);
  nghttp2_option* option = nullptr;
  nghttp2_option_new(&option);
  nghttp2_option_set_no_auto_window_update(option, readSlowly ? 1 : 0);
  nghttp2_option_set_peer_max_concurrent_streams(option, eagerStreams);
  // Heads of any size, whatever they decode to, as a hostile peer may send them.
  nghttp2_option_set_max_send_header_block_length(option, 16 * 1024 * 1024);
  if (server) {
    nghttp2_session_server_new2(&session_, callbacks, this, option);
  } else {
    nghttp2_session_client_new2(&session_, callbacks, this, option);
  }
  nghttp2_option_del(option);
  nghttp2_session_callbacks_del(callbacks);
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
}

H2Peer::~H2Peer() { nghttp2_session_del(session_); }

std::string H2Peer::Output() {
  std::string out;
  const std::uint8_t* data = nullptr;
  for (ssize_t length; (length = nghttp2_session_mem_send(session_, &data)) > 0;) {
    out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  }
  return out;
}

bool H2Peer::Input(std::string_view bytes) {
  return nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  bytes.size()) >= 0;
}

std::int32_t H2Peer::Request(const H2Fields& head, bool end) {
  const std::vector<nghttp2_nv> nva = NameValues(head);
  nghttp2_data_provider provider{};
  provider.read_callback = Callbacks::Read;
  const std::int32_t id = nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(),
                                                 end ? nullptr : &provider, nullptr);
  if (id > 0) streams_[id];
  return id;
}

void H2Peer::Respond(std::int32_t id, const H2Fields& head, bool end) {
  const std::vector<nghttp2_nv> nva = NameValues(head);
  nghttp2_data_provider provider{};
  provider.read_callback = Callbacks::Read;
  nghttp2_submit_response(session_, id, nva.data(), nva.size(), end ? nullptr : &provider);
}

void H2Peer::Trailers(std::int32_t id, const H2Fields& fields) {
  streams_[id].OutTrailers = fields;
}

void H2Peer::Data(std::int32_t id, std::string_view bytes, bool end) {
  H2Stream& stream = streams_[id];
  stream.Out.append(bytes);
  stream.OutEnded = end;
  nghttp2_session_resume_data(session_, id);
}

void H2Peer::Reset(std::int32_t id, std::uint32_t code) {
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, code);
}

void H2Peer::GoAway(std::uint32_t code, std::int32_t lastStreamId) {
  nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, lastStreamId, code, nullptr, 0);
}

void H2Peer::Consume(std::int32_t id, std::size_t bytes) {
  nghttp2_session_consume(session_, id, bytes);
}

std::vector<std::int32_t> H2Peer::EndedStreams() const {
  std::vector<std::int32_t> ids;
  for (const auto& [id, stream] : streams_) {
    if (stream.Ended) ids.push_back(id);
  }
  return ids;
}

bool H2Peer::Alive() const {
  return nghttp2_session_want_read(session_) != 0 || nghttp2_session_want_write(session_) != 0;
}

std::uint32_t H2Peer::RemoteSetting(int id) const {
  return nghttp2_session_get_remote_settings(session_, static_cast<nghttp2_settings_id>(id));
}

std::int32_t H2Peer::SendWindow(std::int32_t id) const {
  return nghttp2_session_get_stream_remote_window_size(session_, id);
}

std::string H2Field(const H2Fields& fields, std::string_view name) {
  for (const auto& [fieldName, value] : fields) {
    if (fieldName == name) return value;
  }
  return {};
}

}  // namespace veq::test
