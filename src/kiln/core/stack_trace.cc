/*
 * Captures the raw return addresses of the calling thread, has the C library turn them into symbol
 * strings, and rewrites each as a readable name followed by module and offset.
 */
#include "kiln/core/stack_trace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace kiln {

namespace {
// backtrace_symbols gives "module(mangled+0x1f) [0xaddr]"; keep the demangled name.
std::string Describe(std::string_view raw) {
  auto open = raw.find('(');
  auto plus = raw.find('+', open == std::string_view::npos ? 0 : open);
  auto close = raw.find(')', open == std::string_view::npos ? 0 : open);
  std::string module(raw.substr(0, open));
  if (open == std::string_view::npos || close == std::string_view::npos) return std::string(raw);
  // A missing '+' gives npos, which is above close, so the name then ends at ')'. For
  // "app(_Z3foov+0x1f) [0x1]" the parts are app, _Z3foov and +0x1f, giving "foo() (app+0x1f)";
  // "app(+0x1f)" gives "? (app+0x1f)".
  std::string mangled(raw.substr(open + 1, (plus < close ? plus : close) - open - 1));
  std::string offset(plus < close ? raw.substr(plus, close - plus) : std::string_view());
  std::string name = mangled;
  if (!mangled.empty()) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
    if (status == 0 && d) name = d.get();
  }
  std::string out = name.empty() ? std::string("?") : name;
  out.append(" (").append(module).append(offset).append(")");
  return out;
}
}  // namespace

std::string CaptureStackTrace(int skip, int maxFrames) {
  if (maxFrames <= 0) return {};
  std::vector<void*> frames(static_cast<size_t>(maxFrames + skip + 1));
  int n = backtrace(frames.data(), static_cast<int>(frames.size()));
  // backtrace_symbols returns one malloc block holding the strings too, so only the outer pointer
  // is freed.
  std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames.data(), n), std::free);
  std::string out;
  if (!symbols) return out;
  // Entry 0 is this function itself.
  for (int i = 1 + skip; i < n; ++i) {
    if (!out.empty()) out += '\n';
    out += "  at ";
    out += Describe(symbols.get()[i]);
  }
  return out;
}

}  // namespace kiln
