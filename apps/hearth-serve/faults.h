#pragma once
// Fault injection for tests: a response filter that, for chosen URL paths, stalls the body,
// cuts the connection after some bytes, inverts the body's bytes, answers another status or
// sends a body without end or ignores a range,
// and that throttles every body to a byte rate and holds every answer back for a latency
// (a distant server's round trip).
//
// Fault syntax (the value of one --fault option):
//   stall:PATH[:COUNT]         headers, then nothing until the client goes away
//   cut:PATH:BYTES[:COUNT]     close the connection after BYTES bytes of the body
//   corrupt:PATH[:COUNT]       every byte of the body inverted
//   status:PATH:CODE[:COUNT]   answer CODE (100-599) instead
//   endless:PATH[:COUNT]       no Content-Length: the body, then filler bytes without end
//   whole:PATH[:COUNT]         a range request answered 200 with the whole file
// PATH is the decoded URL path as requested, without the query ("/Android/ver"). With COUNT
// the fault applies to the first COUNT matching requests only. Trailing ":digits" are read as
// these numbers, so a path that itself ends in ":digits" cannot be named. Faults are tried in
// the order given; the first that matches and is not used up applies, alone.
//
// Thread-safe: connection threads filter concurrently.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearth-serve/http_server.h"

namespace hearth::serve {

struct FaultSpec {
  enum class Kind { Stall, Cut, Corrupt, Status, Endless, Whole };
  Kind kind = Kind::Stall;
  std::string path;
  std::uint64_t bytes = 0;  // cut
  int code = 0;             // status
  std::optional<std::uint64_t> count;
};

// Nullopt, with the reason in `error`, for a text not in the syntax above.
[[nodiscard]] std::optional<FaultSpec> ParseFault(std::string_view text, std::string& error);

class Faults final : public ResponseFilter {
 public:
  void Add(FaultSpec fault);
  // 0 (the default) leaves bodies unthrottled.
  void SetBytesPerSecond(std::uint64_t rate) { bytesPerSecond_ = rate; }
  // Zero (the default) answers at once.
  void SetLatency(std::chrono::milliseconds latency) { latency_ = latency; }

  void Filter(const HttpRequest& request, HttpResponse& response) override;

 private:
  struct Entry {
    FaultSpec fault;
    std::uint64_t used = 0;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t bytesPerSecond_ = 0;
  std::chrono::milliseconds latency_{0};
};

}  // namespace hearth::serve
