#pragma once
// A transaction clock that stands still until a test moves it.

#include <chrono>

#include "http/transactions/http_transaction.h"

namespace veq::test {

class FakeClock {
 public:
  TTransactionClock Clock() {
    return [this] { return now_; };
  }
  void Advance(int seconds) { now_ += std::chrono::seconds(seconds); }
  void AdvanceMilliseconds(int ms) { now_ += std::chrono::milliseconds(ms); }

 private:
  TTransactionTime now_ = TTransactionTime(std::chrono::hours(24 * 20000));
};

// A stream editor that does nothing; it may hold a transaction, as the real one does.
class NullStreamEditor : public IStreamEditor {
 public:
  void ProcessChunk(std::string_view chunk, bool& bypass, std::string& edited) override {
    bypass = false;
    edited = chunk;
  }
  void Finish(std::string_view lastChunk, std::string& edited) override { edited = lastChunk; }

  IHttpTransactionPtr transaction;
};

}  // namespace veq::test
