#pragma once
// A journal with entries the test adds; a query records itself and yields the entries written
// since its start time, newest first, at most its count. The matches are not applied, so the
// code under test must pick its own entries.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_log/journal_reader.h"

namespace veq::test {

class FakeJournal : public IJournalReader {
 public:
  std::vector<TJournalEntry> Query(const TJournalQuery& query) override {
    std::lock_guard lock(lock_);
    queries.push_back(query);
    std::vector<TJournalEntry> found;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->Time() >= query.Since && found.size() < static_cast<size_t>(query.MaxCount)) {
        found.push_back(*it);
      }
    }
    return found;
  }

  // An entry written at `time` with the fields given.
  void Add(std::chrono::system_clock::time_point time,
           std::vector<std::pair<std::string, std::string>> fields) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    fields.insert(fields.begin(), {"__REALTIME_TIMESTAMP", std::to_string(micros)});
    entries.push_back({std::move(fields)});
  }

  std::vector<TJournalEntry> entries;  // oldest first
  std::vector<TJournalQuery> queries;

 private:
  std::mutex lock_;
};

}  // namespace veq::test
