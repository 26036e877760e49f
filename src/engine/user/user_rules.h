#pragma once
// The user's own rule lines, kept in CustomRulesFile as written (possibly in another blocker's
// dialect) under list id 999. Their rule list holds the converted lines; the engine is rebuilt
// with it on every change.

#include <string>
#include <vector>

#include "engine/user/string_list_base.h"

namespace veq {

inline constexpr int kUserRulesFilterId = 999;

class IUserRules {
 public:
  virtual ~IUserRules() = default;
  virtual void Add(const std::string& line) = 0;
  // The lines not there yet, appended with one save and one change.
  virtual void AddItems(const std::vector<std::string>& lines) = 0;
  virtual bool SetItems(const std::vector<std::string>& lines) = 0;
  virtual std::vector<std::string> GetItems() const = 0;
};

class TUserRules final : public TStringListBase, public IUserRules {
 public:
  // Loads CustomRulesFile of the data folder. Lines the converter refuses are logged to `log`.
  explicit TUserRules(ILogPtr log = nullptr);

  void Add(const std::string& line) override { TStringListBase::Add(line); }
  void AddItems(const std::vector<std::string>& lines) override {
    TStringListBase::AddItems(lines);
  }
  bool SetItems(const std::vector<std::string>& lines) override {
    return TStringListBase::SetItems(lines);
  }
  std::vector<std::string> GetItems() const override { return TStringListBase::GetItems(); }

  // The line in the stored syntax (TRuleConverter). A line the converter refuses gives no rule
  // and is logged as "[Rules] Skipped user rule: <message>"; it stays in the list and the file.
  std::vector<std::string> ItemToRules(const std::string& line) const override;
};

}  // namespace veq
