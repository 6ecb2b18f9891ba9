/*
 * Keeps the hook in the current runtime's state and hands a patch path straight to it; with an
 * empty hook the call logs a warning and returns.
 */
#include "hearth/update/code_patch.h"

#include "hearth/runtime/runtime.h"

namespace hearth::resfw {
namespace {

struct CodePatchState {
  CodePatchLoader loader;
};

}  // namespace

void SetCodePatchLoader(CodePatchLoader loader) {
  Runtime::Current().State<CodePatchState>().loader = std::move(loader);
}

void LoadCodePatch(const std::string& path) {
  auto& loader = Runtime::Current().State<CodePatchState>().loader;
  if (loader) {
    loader(path);
    return;
  }
  Runtime::Current().log().Warning("no hot-patch runtime: code patch not loaded: " + path);
}

}  // namespace hearth::resfw
