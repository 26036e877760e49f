/*
 * Turns the current call stack into the JSON frames of a crash report. The walk first collects raw
 * addresses, innermost first; they are then visited in reverse, matched to their loaded module and
 * given a function, file and line by libbacktrace, with dladdr's symbol as a fallback. Each frame
 * is also marked as the program's own or as library code from its function and module names. The
 * libbacktrace state is the one thing shared between calls.
 */
#include "foundation/diagnostics/sentry_stack.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <errno.h>

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/diagnostics/sentry_envelope.h"

namespace veq {
namespace {

// Addresses are collected before frames without a module are filtered out, so this limit is larger
// than the one on written frames.
constexpr int kMaxDepth = 256;
constexpr int kMaxFrames = 50;

// libbacktrace keeps its tables for the life of the process; one state serves every thread.
backtrace_state* Tables() {
  // The static is initialised once even when several threads arrive together. The null file name
  // leaves it to libbacktrace to find the executable, and errors are swallowed by the empty
  // callback; a null state makes BuildStackFrames return "[]".
  static backtrace_state* const state = backtrace_create_state(
      nullptr, /*threaded=*/1, [](void*, const char*, int) {}, nullptr);
  return state;
}

struct Location {
  std::string Function;
  std::string File;
  int Line = 0;
};

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Pads to 16 digits, so 0x401136 becomes "0x0000000000401136". That is 18 characters and a
// terminator, which fits the buffer of 24.
std::string HexAddress(std::uintptr_t pc) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016" PRIXPTR, pc);
  return buf;
}

// The function from the symbol table (qualified whatever the debug level), file and line from
// the debug information.
Location Locate(std::uintptr_t pc, const Dl_info& module) {
  Location where;
  backtrace_state* const state = Tables();
  // The return address lies after the call; one byte back is inside it.
  const std::uintptr_t call = pc - 1;
  if (state != nullptr) {
    // Both lookups call back before they return, which is why a pointer to the local `where` can
    // be handed over. A null symbol leaves Function empty for the next source to fill.
    backtrace_syminfo(
        state, call,
        [](void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
          static_cast<Location*>(data)->Function = DemangleSymbol(symbol);
        },
        [](void*, const char*, int) {}, &where);
    backtrace_pcinfo(
        state, call,
        [](void* data, std::uintptr_t, const char* file, int line, const char* function) {
          auto& w = *static_cast<Location*>(data);
          if (w.Function.empty()) w.Function = DemangleSymbol(function);
          w.File = file != nullptr ? std::string(BaseName(file)) : std::string();
          w.Line = line;
          return 1;  // the innermost inlined function is the code executing
        },
        [](void*, const char*, int) {}, &where);
  }
  // Last resorts, in order: the dynamic symbol from dladdr, then the address itself, so Function
  // is never empty.
  if (where.Function.empty()) where.Function = DemangleSymbol(module.dli_sname);
  if (where.Function.empty()) where.Function = HexAddress(pc);
  return where;
}

// `out` must already hold the opening bracket: a length of 1 marks the first frame, and a comma
// goes before each later one.
void AppendFrame(std::string& out, std::uintptr_t pc, const Dl_info& module) {
  const Location where = Locate(pc, module);
  std::string_view moduleName = BaseName(module.dli_fname);
  // A module path without a usable base name is reported under the running program's own name.
  if (moduleName.empty()) moduleName = program_invocation_short_name;
  if (out.size() > 1) out += ',';
  out += "{\"function\":\"" + JsonEscape(where.Function) + "\",\"module\":\"" +
         JsonEscape(moduleName) + "\",\"filename\":\"" + JsonEscape(where.File) +
         "\",\"lineno\":" + std::to_string(where.Line) +
         ",\"in_app\":" + (IsRuntimeFrame(where.Function, moduleName) ? "false" : "true") +
         ",\"instruction_addr\":\"" + HexAddress(pc) + "\"}";
}

}  // namespace

std::string BuildStackFrames(int skip) {
  struct Walk {
    std::array<std::uintptr_t, kMaxDepth> Pcs{};
    int Depth = 0;
  } walk;
  if (backtrace_state* const state = Tables()) {
    // As for the caller, frame 0 is this function.
    backtrace_simple(
        state, skip,
        [](void* data, std::uintptr_t pc) {
          auto& w = *static_cast<Walk*>(data);
          // A non-zero answer ends the walk, so a deeper stack keeps its 256 innermost addresses
          // and the array is never overrun.
          if (w.Depth == kMaxDepth) return 1;
          w.Pcs[static_cast<std::size_t>(w.Depth++)] = pc;
          return 0;
        },
        [](void*, const char*, int) {}, &walk);
  }
  std::string out = "[";
  int written = 0;
  for (int i = walk.Depth - 1; i >= 0 && written < kMaxFrames; --i) {
    const std::uintptr_t pc = walk.Pcs[static_cast<std::size_t>(i)];
    Dl_info module{};
    // The two extreme values are not code addresses. The check on dli_fname matters as well,
    // because AppendFrame builds a string_view from it and that must not be null.
    if (pc == 0 || pc == ~std::uintptr_t{0} || dladdr(reinterpret_cast<void*>(pc), &module) == 0 ||
        module.dli_fname == nullptr) {
      continue;  // no module, nothing to say where it is
    }
    AppendFrame(out, pc, module);
    // Skipped addresses do not count, so the limit of 50 applies to frames actually written.
    ++written;
  }
  out += ']';
  return out;
}

bool IsRuntimeFrame(std::string_view function, std::string_view module) {
  static constexpr std::array<std::string_view, 5> kRuntimeModules = {
      "libc.so", "libm.so", "libstdc++.so", "libgcc_s.so", "ld-linux"};
  // Matching by prefix covers versioned names: "libc.so.6" matches "libc.so".
  for (std::string_view prefix : kRuntimeModules) {
    if (module.starts_with(prefix)) return true;
  }
  // The qualified name: before any parameter or template list, after any return type.
  std::string_view name = function.substr(0, function.find_first_of("(<"));
  if (const std::size_t space = name.rfind(' '); space != std::string_view::npos) {
    name.remove_prefix(space + 1);
  }
  static constexpr std::array<std::string_view, 3> kLibraryNamespaces = {
      "std::", "__gnu_cxx::", "boost::"};
  for (std::string_view prefix : kLibraryNamespaces) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

std::string DemangleSymbol(const char* name) {
  if (name == nullptr) return {};
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so it has to be released with free. A name
  // that is not mangled, such as "main", gives a non-zero status and is returned as it came.
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

}  // namespace veq
