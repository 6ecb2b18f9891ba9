/*
 * Opens bundle sources through the engine, either at once or as a pollable load. Both ways apply
 * the current decode limits before the bundle is wrapped in an EngineBundle, and both log a
 * failure with a description of the source. AssetBundleOf unwraps the result again.
 */
#include "hearth/update/bundle_opener_engine.h"

#include "hearth/runtime/runtime.h"
#include "hearth/update/decode_limits.h"

namespace hearth::resfw {
namespace {

std::string Describe(const BundleSource& source) {
  switch (source.kind) {
    case BundleSource::Kind::File:
      return source.path;
    case BundleSource::Kind::FileAtOffset:
      // For example, offset 4096 in "data" reads "data@4096".
      return source.path + "@" + std::to_string(source.offset);
    case BundleSource::Kind::Memory:
      return "memory image";
  }
  return {};
}

void LogFailure(const std::string& what, const std::string& error) {
  // Without a current runtime there is no log to write to, so the failure shows only as a null
  // bundle.
  if (Runtime::HasCurrent())
    Runtime::Current().log().Error("cannot open bundle " + what + ": " + error);
}

class EngineBundleLoad final : public BundleLoad {
 public:
  EngineBundleLoad(std::unique_ptr<kiln::BundleCreateOperation> op, std::string what)
      : op_(std::move(op)), what_(std::move(what)) {}

  // Asking is what drives the load: the first successful poll stores the bundle or logs the error,
  // and done_ keeps that from happening twice. The result members are mutable because this query
  // is const.
  bool isDone() const override {
    if (!done_ && op_->Poll()) {
      done_ = true;
      if (op_->assetBundle()) {
        op_->assetBundle()->SetDecodeLimits(CurrentDecodeLimits());
        bundle_ = std::make_shared<EngineBundle>(op_->assetBundle());
      } else {
        LogFailure(what_, op_->error());
      }
    }
    return done_;
  }
  float progress() const override { return isDone() ? 1.f : 0.f; }
  // Goes through isDone(), so a caller that asks only for the bundle still advances the load.
  std::shared_ptr<Bundle> bundle() const override { return isDone() ? bundle_ : nullptr; }

 private:
  std::unique_ptr<kiln::BundleCreateOperation> op_;
  std::string what_;
  mutable bool done_ = false;
  mutable std::shared_ptr<Bundle> bundle_;
};

}  // namespace

std::shared_ptr<kiln::AssetBundle> AssetBundleOf(const std::shared_ptr<Bundle>& b) {
  auto* engine = dynamic_cast<EngineBundle*>(b.get());
  return engine ? engine->assetBundle() : nullptr;
}

std::shared_ptr<Bundle> EngineBundleOpener::Open(BundleSource source) {
  std::string error;
  std::shared_ptr<kiln::AssetBundle> bundle;
  // A plain File ignores any offset set in the source and is read from 0.
  if (source.kind == BundleSource::Kind::Memory)
    bundle = kiln::AssetBundle::LoadFromMemory(std::move(source.bytes), error);
  else
    bundle = kiln::AssetBundle::LoadFromFile(
        source.path, source.kind == BundleSource::Kind::FileAtOffset ? source.offset : 0, error);
  if (!bundle) {
    // Describing the source after its bytes were moved out is fine, as a memory image is named by
    // its kind alone.
    LogFailure(Describe(source), error);
    return nullptr;
  }
  bundle->SetDecodeLimits(CurrentDecodeLimits());
  return std::make_shared<EngineBundle>(std::move(bundle));
}

std::shared_ptr<BundleLoad> EngineBundleOpener::OpenAsync(BundleSource source) {
  // The description travels with the load, since the source is gone by the time a failure is
  // known.
  std::string what = Describe(source);
  auto op =
      source.kind == BundleSource::Kind::Memory
          ? kiln::LoadBundleFromMemoryAsync(std::move(source.bytes))
          : kiln::LoadBundleFromFileAsync(
                source.path, source.kind == BundleSource::Kind::FileAtOffset ? source.offset : 0);
  return std::make_shared<EngineBundleLoad>(std::move(op), std::move(what));
}

}  // namespace hearth::resfw
