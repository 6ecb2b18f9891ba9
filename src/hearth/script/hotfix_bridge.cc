/*
 * Keeps the hot-fix delegates in a growable table inside the current runtime's state, so a new
 * runtime starts with an empty one, and names the interfaces bridged to scripts.
 */
#include "hearth/script/hotfix_bridge.h"

#include <stdexcept>
#include <string>

#include "hearth/runtime/runtime.h"

namespace hearth {
namespace {

std::vector<kiln::lua::Value>& Table() {
  return Runtime::Current().State<IToolsDelegateState>().table;
}

}  // namespace

bool IToolsDelegateBridge::Flag(std::int64_t idx) {
  auto& table = Table();
  // The sign is tested before the cast, since -1 as unsigned would be a huge index.
  return idx >= 0 && static_cast<std::uint64_t>(idx) < table.size() && !table[idx].IsNil();
}

kiln::lua::Value IToolsDelegateBridge::Get(std::int64_t idx) {
  if (!Flag(idx)) return {};
  return Table()[idx];
}

void IToolsDelegateBridge::Set(std::int64_t idx, kiln::lua::Value val) {
  if (idx < 0) throw std::out_of_range("hot-fix delegate index " + std::to_string(idx));
  auto& table = Table();
  // Index 5 on an empty table makes six entries; the five below it stay nil and Flag answers false
  // for them.
  if (static_cast<std::uint64_t>(idx) >= table.size()) table.resize(idx + 1);
  table[idx] = std::move(val);
}

std::size_t IToolsDelegateBridge::size() {
  return Table().size();
}

std::span<const std::string_view> AdditionalBridge::bridge() {
  static constexpr std::string_view kBridge[] = {"IEnumerator"};
  return kBridge;
}

}  // namespace hearth
