#pragma once
// The load states of every request and the queue and priority numbers of the load scheduler.
// Plain constants.

#include <cstdint>

namespace hearth::resfw {

enum class LoadState : std::int32_t {
  Init = 0,
  LodOut = 1,           // waiting for an on-demand download of the bundle file
  LoadAssetBundle = 2,  // waiting for its bundle and the dependency bundles
  LoadAsset = 3,        // an engine load operation is running
  Loaded = 4,           // finished, with or without error
  Unload = 5,
};

inline constexpr std::int32_t QUEUE_SCENE = 1;
inline constexpr std::int32_t QUEUE_ASSET = 2;
inline constexpr std::int32_t QUEUE_BUNDLE = 3;
inline constexpr std::int32_t QUEUE_DEP = 4;
inline constexpr std::int32_t QUEUE_OUT = 5;
inline constexpr std::int32_t LOADPRIORITY_HEIGHT = 0;
inline constexpr std::int32_t LOADPRIORITY_NORMAL = 1;

}  // namespace hearth::resfw
