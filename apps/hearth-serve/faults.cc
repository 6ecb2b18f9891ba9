/*
 * Turns the text of a fault option into a FaultSpec and applies stored specs to outgoing
 * responses. ParseFault gives the spec, Add appends it to a list, and Filter searches that list
 * for each response and edits the response in place, by its status or by the delivery fields read
 * by the code that sends it. The mutex guards the list and its use counts, which concurrent Filter
 * calls share.
 */
#include "hearth-serve/faults.h"

#include <thread>

#include "hearth-serve/decimal.h"

namespace hearth::serve {

std::optional<FaultSpec> ParseFault(std::string_view text, std::string& error) {
  const std::size_t colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  std::string_view rest =
      colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  FaultSpec fault;
  std::size_t numbers;  // how many trailing numbers the kind takes, the last optional
  if (kind == "stall") {
    fault.kind = FaultSpec::Kind::Stall, numbers = 1;
  } else if (kind == "corrupt") {
    fault.kind = FaultSpec::Kind::Corrupt, numbers = 1;
  } else if (kind == "whole") {
    fault.kind = FaultSpec::Kind::Whole, numbers = 1;
  } else if (kind == "endless") {
    fault.kind = FaultSpec::Kind::Endless, numbers = 1;
  } else if (kind == "cut") {
    fault.kind = FaultSpec::Kind::Cut, numbers = 2;
  } else if (kind == "status") {
    fault.kind = FaultSpec::Kind::Status, numbers = 2;
  } else {
    error = "unknown fault kind in '" + std::string(text) +
            "' (stall, cut, corrupt, status, endless, whole)";
    return std::nullopt;
  }
  std::vector<std::uint64_t> tail;
  // Numbers are peeled off the right end, so the path may itself hold colons: "stall:/a:b:2"
  // leaves the path "/a:b" and a count of 2. A piece that is not a number ends the loop and stays
  // in the path.
  while (tail.size() < numbers) {
    const std::size_t last = rest.rfind(':');
    if (last == std::string_view::npos) break;
    auto value = ParseDecimal(rest.substr(last + 1));
    if (!value) break;
    tail.insert(tail.begin(), *value);
    rest = rest.substr(0, last);
  }
  fault.path = std::string(rest);
  if (!fault.path.starts_with('/')) {
    error = "fault '" + std::string(text) + "' needs a URL path starting with '/'";
    return std::nullopt;
  }
  const bool needsValue = numbers == 2;
  if (needsValue && tail.empty()) {
    error = "fault '" + std::string(text) + "' needs " + (kind == "cut" ? "BYTES" : "CODE");
    return std::nullopt;
  }
  if (needsValue) {
    if (fault.kind == FaultSpec::Kind::Cut) fault.bytes = tail[0];
    if (fault.kind == FaultSpec::Kind::Status) {
      // Checked before the cast, since a parsed value can have 18 digits, more than an int holds.
      if (tail[0] < 100 || tail[0] > 599) {
        error = "fault '" + std::string(text) + "' needs a status code from 100 to 599";
        return std::nullopt;
      }
      fault.code = static_cast<int>(tail[0]);
    }
    // With the required value gone, tail[0] is the count for every kind: "cut:/a:100:2" gives
    // {100, 2}, then {2}.
    tail.erase(tail.begin());
  }
  if (!tail.empty()) {
    if (tail[0] == 0) {
      error = "fault '" + std::string(text) + "' has a count of 0";
      return std::nullopt;
    }
    fault.count = tail[0];
  }
  return fault;
}

void Faults::Add(FaultSpec fault) {
  std::lock_guard lock(mutex_);
  entries_.push_back({std::move(fault)});
}

void Faults::Filter(const HttpRequest& request, HttpResponse& response) {
  response.delivery.bytesPerSecond = bytesPerSecond_;
  // On the connection's own thread, so other connections are not held up.
  if (latency_.count() > 0) std::this_thread::sleep_for(latency_);
  // A copy, so that the fault is applied after the lock is released.
  std::optional<FaultSpec> chosen;
  {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
      if (entry.fault.path != request.path) continue;
      // A used-up entry is passed over, not removed, so a later one for the same path takes its
      // turn: with "status:/a:503:2" before "stall:/a", the third request stalls.
      if (entry.fault.count && entry.used >= *entry.fault.count) continue;
      ++entry.used;
      chosen = entry.fault;
      break;
    }
  }
  if (!chosen) return;
  switch (chosen->kind) {
    case FaultSpec::Kind::Stall:
      response.delivery.stall = true;
      break;
    case FaultSpec::Kind::Cut:
      response.delivery.cutAfter = chosen->bytes;
      break;
    case FaultSpec::Kind::Corrupt:
      response.delivery.corrupt = true;
      break;
    case FaultSpec::Kind::Status:
      response.SetStatusPage(chosen->code);
      break;
    case FaultSpec::Kind::Endless:
      response.delivery.endless = true;
      break;
    case FaultSpec::Kind::Whole:
      if (response.status == 206 && response.file) {
        response.status = 200;
        response.length += response.offset;
        response.offset = 0;
        response.headers.Remove("Content-Range");
      }
      break;
  }
}

}  // namespace hearth::serve
