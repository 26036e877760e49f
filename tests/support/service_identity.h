#pragma once
// The service's file-creation mask (027) and, for root, an effective group of its own (as the
// service's group "tessaline" would be) for the length of a scope; both are restored
// afterwards. Files written meanwhile show whether their writer sets mode and owner itself.

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

namespace veq::test {

class ScopedServiceIdentity {
 public:
  // A group no file of the machine has.
  static constexpr gid_t kServiceGroup = 4321;
  static constexpr mode_t kServiceUmask = 027;

  ScopedServiceIdentity() : umask_(::umask(kServiceUmask)) {
    if (::geteuid() != 0) return;
    group_ = ::getegid();
    if (::setegid(kServiceGroup) != 0) {
      ::umask(umask_);
      throw std::runtime_error("setegid failed");
    }
  }
  ~ScopedServiceIdentity() {
    if (group_) (void)!::setegid(*group_);
    ::umask(umask_);
  }
  ScopedServiceIdentity(const ScopedServiceIdentity&) = delete;
  ScopedServiceIdentity& operator=(const ScopedServiceIdentity&) = delete;

 private:
  mode_t umask_;
  std::optional<gid_t> group_;
};

}  // namespace veq::test
