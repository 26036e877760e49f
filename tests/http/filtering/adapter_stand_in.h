#pragma once
// The filter adapter's part for tests and benchmarks of the pipeline: a response raised through
// the response event as the kit delivers it, whole or as a first part, and each answer carried
// out as the adapter does: wait for more of the body, have the whole object delivered after
// rfdModify (or, past the kit's bound, a part of it raised once more), post the message and let the
// rest pass, or remove the length, post the message and stream the rest through the stream editor
// that the handler set. Needs a bound kit table.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/filtering/core_services.h"
#include "http/filtering/filter_events.h"
#include "http/messages/http_message.h"
#include "http/transactions/http_transaction.h"
#include "kit/abi/veqkit.h"
#include "tests/http/kit_objects.h"

namespace veq::test {

// One kit object with its wrapper and the message made from them, as the adapter makes them.
struct TKitMessage {
  TKitMessage(int type, std::string_view first, std::string_view headers, std::string_view body,
              bool partial, bool secure)
      : object(type, first, headers, body),
        wrapper(object.Get(), partial),
        message(CreateHttpMessageFromWrapper(secure, wrapper, 1)) {}
  // The object's first line, headers and body as they stand.
  std::string Bytes() const {
    std::string bytes;
    std::size_t size = 0;
    for (int i = 0; i < 3; ++i) {
      if (PFStream* stream = PFObject_getStream(object.Get(), i)) size += PFStream_size(stream);
    }
    bytes.reserve(size);
    for (int i = 0; i < 3; ++i) AppendStream(object.Get(), i, bytes);
    return bytes;
  }

  KitObject object;
  TPFHTTPObjectWrapper wrapper;
  IHttpMessagePtr message;
};

struct TResponseOutcome {
  std::vector<TFilterDecision> decisions;  // one per event raised
  IBlockResponsePtr block;                 // sent in place of the response
  std::string bytes;                       // what reaches the browser when no block is sent
  std::vector<std::unique_ptr<TKitMessage>> parts;  // the transaction's messages live on them
};

inline constexpr std::size_t kWholeResponse = static_cast<std::size_t>(-1);

// The rest of the body through the transaction's stream editor in parts of `chunk` bytes (0: one
// part); what the editor let through.
inline std::string StreamThroughEditor(IHttpTransaction& transaction, std::string_view rest,
                                       std::size_t chunk) {
  const IStreamEditorPtr editor = transaction.GetStreamEditor();
  if (!editor) return std::string(rest);
  std::string sent;
  std::string edited;
  bool bypass = false;
  while (!bypass && chunk > 0 && rest.size() > chunk) {
    editor->ProcessChunk(rest.substr(0, chunk), bypass, edited);
    sent += edited;
    rest.remove_prefix(chunk);
  }
  if (bypass) {
    sent += rest;
  } else {
    editor->Finish(rest, edited);
    sent += edited;
  }
  transaction.SetStreamEditor(nullptr);
  return sent;
}

// The response of the transaction with the head `first` + `headers` and the body `body`: whole
// when `cut` is kWholeResponse, else a first part of `cut` bytes followed by parts `chunk` bytes
// longer each (0: the whole object next), the streamed rest in parts of `chunk` bytes. A body
// held whole past `heldBound` bytes is raised once more in part, as the kit does at its bound.
inline TResponseOutcome PlayResponse(ICoreServices& core, const IHttpTransactionPtr& transaction,
                                     const IFilterContextPtr& context, std::string_view first,
                                     std::string_view headers, std::string_view body,
                                     std::size_t cut, std::size_t chunk, bool secure,
                                     std::size_t heldBound = kWholeResponse) {
  const int type =
      first.starts_with("x-exhdr-streamid") ? PF_OBJECT_HTTP2_RESPONSE : PF_OBJECT_HTTP_RESPONSE;
  TResponseOutcome outcome;
  bool partial = cut != kWholeResponse;
  std::size_t held = std::min(cut, body.size());
  for (;;) {
    outcome.parts.push_back(
        std::make_unique<TKitMessage>(type, first, headers, body.substr(0, held), partial, secure));
    TKitMessage& part = *outcome.parts.back();
    transaction->SetResponse(part.message);
    TFilterDecision decision = TFilterDecision::rfdAllow;
    IBlockResponsePtr block;
    FilterResponseEvent(core, transaction, decision, block, context, partial);
    outcome.decisions.push_back(decision);
    if (block) {
      outcome.block = std::move(block);
      return outcome;
    }
    if (partial && decision == TFilterDecision::rfdStreamModify) {
      part.message->GetHeaders()->RemoveHeader("Content-Length");
      part.message->Post(0, part.wrapper);
      part.wrapper.SetContentBytes(part.message->GetContent()->GetContentAsDecompressedBytes());
      outcome.bytes = part.Bytes() + StreamThroughEditor(*transaction, body.substr(held), chunk);
      return outcome;
    }
    if (decision == TFilterDecision::rfdAllowAndModify ||
        (!partial && decision == TFilterDecision::rfdModify)) {
      part.message->Post(0, part.wrapper);
    }
    if (!partial || decision == TFilterDecision::rfdAllow ||
        decision == TFilterDecision::rfdAllowAndModify) {
      outcome.bytes = part.Bytes();
      outcome.bytes.append(body.substr(held));
      return outcome;
    }
    if (decision == TFilterDecision::rfdModify && body.size() > heldBound) {
      // The first piece that takes what is held past the bound, unless it is the last one.
      while (held <= heldBound) held = chunk > 0 ? held + chunk : body.size();
      held = std::min(held, body.size());
    } else {
      held = decision == TFilterDecision::rfdMoreDataReqired && chunk > 0
                 ? std::min(held + chunk, body.size())
                 : body.size();
    }
    partial = held < body.size();
  }
}

}  // namespace veq::test
