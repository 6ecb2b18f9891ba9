#include "kiln/core/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#if HEARTH_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif

namespace kiln {

namespace {

std::string Demangle(const char* name) {
  if (!name || !*name) return "?";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                           std::free);
  return status == 0 && d ? std::string(d.get()) : std::string(name);
}

// "function (module+0xoffset)" from the dynamic symbol table, for code without debug lines.
std::string DescribeBySymbol(std::uintptr_t pc) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(pc), &info) || !info.dli_fname) return "?";
  char offset[32];
  std::snprintf(offset, sizeof offset, "+0x%zx",
                static_cast<std::size_t>(pc - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
  const char* slash = std::strrchr(info.dli_fname, '/');
  return Demangle(info.dli_sname) + " (" + (slash ? slash + 1 : info.dli_fname) + offset + ")";
}

#if HEARTH_HAVE_LIBBACKTRACE

// The symbolizer's tables are read once per process and never freed, as the library wants;
// it is built for threaded use.
backtrace_state* Symbolizer() {
  static backtrace_state* state = backtrace_create_state(
      nullptr, /*threaded=*/1, [](void*, const char*, int) {}, nullptr);
  return state;
}

struct Frames {
  std::string out;
  int left;
};

int AddFrame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
  auto& frames = *static_cast<Frames*>(data);
  if (frames.left <= 0) return 1;
  if (pc == 0 || pc == static_cast<std::uintptr_t>(-1)) return 0;
  // The standard library's own frames (std::function, invoke) say nothing about the fault.
  if (file && std::string_view(file).starts_with("/usr/include/")) return 0;
  --frames.left;
  if (!frames.out.empty()) frames.out += '\n';
  frames.out += "  at ";
  if (file && function) {
    std::string_view path(file);
    // Paths inside this source tree are kept from "src/" or "apps/" on: short and clickable.
    for (std::string_view root : {"/src/", "/apps/", "/tests/"})
      if (auto at = path.rfind(root); at != std::string_view::npos) {
        path.remove_prefix(at + 1);
        break;
      }
    frames.out += Demangle(function) + " (" + std::string(path) + ":" + std::to_string(line) + ")";
  } else {
    frames.out += DescribeBySymbol(pc - 1);
  }
  return 0;
}

#endif

}  // namespace

std::string CaptureStackTrace(int skip, int maxFrames) {
  if (maxFrames <= 0) return {};
#if HEARTH_HAVE_LIBBACKTRACE
  if (backtrace_state* state = Symbolizer()) {
    Frames frames{{}, maxFrames};
    backtrace_full(
        state, 1 + skip, AddFrame, [](void*, const char*, int) {}, &frames);
    return frames.out;
  }
#endif
  std::vector<void*> pcs(static_cast<size_t>(maxFrames + skip + 1));
  const int n = backtrace(pcs.data(), static_cast<int>(pcs.size()));
  std::string out;
  for (int i = 1 + skip; i < n; ++i) {
    if (!out.empty()) out += '\n';
    out += "  at " + DescribeBySymbol(reinterpret_cast<std::uintptr_t>(pcs[i]) - 1);
  }
  return out;
}

}  // namespace kiln
