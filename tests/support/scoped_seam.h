#pragma once
// Swaps a process-wide seam (the resource table, the registry provider, a back end such as the
// elevation or the session source) for a scope and puts the previous value back when the scope
// ends, also when a failed assertion ends the test early. The seam's setter takes the new value
// and returns the one it replaces.

#include <type_traits>
#include <utility>

namespace veq::test {

template <typename T>
class ScopedSeam {
 public:
  using Setter = T (*)(T);

  ScopedSeam(Setter set, std::type_identity_t<T> value)
      : set_(set), previous_(set(std::move(value))) {}
  ~ScopedSeam() { set_(std::move(previous_)); }
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;

 private:
  Setter set_;
  T previous_;
};

}  // namespace veq::test
