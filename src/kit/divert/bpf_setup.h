#pragma once
// What loading any of the kit's BPF programs takes: libbpf kept quiet, the kit's own network
// namespace, and a failure that gives the kernel's error with the causes that apply here.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace veq::kit {

// libbpf's own lines would follow the kit's one line on why the kernel side is not used.
void QuietLibbpf();

// The cookie of the kit's network namespace; 0 where the kernel does not tell it (before Linux
// 5.14).
std::uint64_t OwnNetworkNamespace();

// "<what>: <the error's text>", followed by what here may have caused it: only what is so (a
// missing capability, a seccomp filter, no BTF).
std::runtime_error KernelFailure(const std::string& what, int error);

}  // namespace veq::kit
