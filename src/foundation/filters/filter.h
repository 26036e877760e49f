#pragma once
// One list of the filter registry, as the filter manager holds it and hands it out. Everything
// but the subscription state and the last failed download is fixed when the object is made;
// their setters may run while other threads read the list.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "foundation/filters/filter_details.h"

namespace veq {

class IFilter {
 public:
  virtual ~IFilter() = default;

  // FiltersDir + filterId + ".txt"
  virtual std::string GetFilePath() const = 0;
  // TempDir + filterId + ".txt"
  virtual std::string GetTempFilePath() const = 0;
  virtual std::int32_t GetFilterId() const = 0;
  virtual bool GetEnabled() const = 0;
  // {"category", "enabled", "visible"}, and the last failed download when there is one
  virtual nlohmann::ordered_json ToSubscriptionJson() const = 0;
  // The details form of the whole record.
  virtual nlohmann::ordered_json ToJson() const = 0;
  virtual bool GetOrvane() const = 0;
  virtual bool GetCustom() const = 0;
  virtual bool GetDefaultEnabled() const = 0;
  virtual bool GetDefaultVisible() const = 0;
  virtual const std::string& GetName() const = 0;
  virtual const std::string& GetTimeUpdated() const = 0;
  virtual const std::string& GetSubscriptionUrl() const = 0;
  virtual std::int32_t GetGroupId() const = 0;
  virtual const std::string& GetCountryCode() const = 0;
  // A copy of the record, with the current subscription state.
  virtual TFilterDetails GetDetails() const = 0;
  virtual bool GetVisible() const = 0;
  virtual const std::string& GetDescription() const = 0;
  // The entry's own home page for a custom list; the product's filter-lists page
  // (FilterListsPageUrl) for every registry list, whatever its entry says.
  virtual std::string GetHomepage() const = 0;
  virtual void SetEnabled(bool value) = 0;
  virtual void SetVisible(bool value) = 0;
  // The last failed download of the list's file until one succeeds; time 0 for none.
  virtual TDownloadFailure GetLastFailure() const = 0;
  virtual void SetLastFailure(TDownloadFailure value) = 0;
};

using IFilterPtr = std::shared_ptr<IFilter>;

class TComponentFilter final : public IFilter {
 public:
  explicit TComponentFilter(const TFilterDetails& details);
  // From the details form (FilterFromDetailsJson).
  explicit TComponentFilter(const nlohmann::json& detailsJson);

  std::string GetFilePath() const override;
  std::string GetTempFilePath() const override;
  std::int32_t GetFilterId() const override { return details_.filterId; }
  bool GetEnabled() const override { return enabled_.load(); }
  nlohmann::ordered_json ToSubscriptionJson() const override;
  nlohmann::ordered_json ToJson() const override;
  bool GetOrvane() const override { return details_.orvane; }
  bool GetCustom() const override { return details_.custom; }
  bool GetDefaultEnabled() const override { return details_.defaultEnabled; }
  bool GetDefaultVisible() const override { return details_.defaultVisible; }
  const std::string& GetName() const override { return details_.name; }
  const std::string& GetTimeUpdated() const override { return details_.timeUpdated; }
  const std::string& GetSubscriptionUrl() const override { return details_.subscriptionUrl; }
  std::int32_t GetGroupId() const override { return details_.groupId; }
  const std::string& GetCountryCode() const override { return details_.countryCode; }
  TFilterDetails GetDetails() const override;
  bool GetVisible() const override { return visible_.load(); }
  const std::string& GetDescription() const override { return details_.description; }
  std::string GetHomepage() const override;
  void SetEnabled(bool value) override { enabled_.store(value); }
  void SetVisible(bool value) override { visible_.store(value); }
  TDownloadFailure GetLastFailure() const override;
  void SetLastFailure(TDownloadFailure value) override;

 private:
  const TFilterDetails details_;  // its enabled and visible are unused: see the two below
  std::atomic<bool> enabled_;
  std::atomic<bool> visible_;
  mutable std::mutex failureLock_;  // guards lastFailure_
  TDownloadFailure lastFailure_;
};

}  // namespace veq
