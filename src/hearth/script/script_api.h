#pragma once
// The native classes the scripts can reach: the system's own under the global `hearth`
// (EnvConfig, PlatformUtility, ObjectPool, LumoManager, Utility, NetManager and the shared
// enums, the asset registry and its requests, PoolRoot, localization) and the engine's under `kiln`
// (GameObject, Component, Transform, Time, Application, Prefs, LuaEnv, bundles and what they
// yield, the UI components, audio sources and routines written in Lua; the audio manager and its
// players under `hearth`). Static members reach the current
// hearth::Runtime when they run. Main thread only.

#include "kiln/lua/state.h"

namespace kiln {
class Component;
}

namespace hearth {

void RegisterScriptApi(kiln::lua::State& lua);
void RegisterHearthApi(kiln::lua::State& lua);
void RegisterEngineApi(kiln::lua::State& lua);
// The engine's UI types under `kiln` (RectTransform, Graphic, Image, RawImage, Text, Button,
// Canvas) and the value types they take (Vector2, Vector3, Color). After RegisterEngineApi.
void RegisterEngineUiApi(kiln::lua::State& lua);
// Toggle, ToggleGroup, ScrollRect, Mask and Dropdown under `kiln`, DropDownEx under `hearth`.
// After RegisterEngineUiApi.
void RegisterEngineUiWidgetApi(kiln::lua::State& lua);
// Slider, InputField and CanvasScaler under `kiln` (script_api_kiln_controls.cc).
void RegisterEngineControlsApi(kiln::lua::State& lua);
// Routines written in Lua: StartCoroutine / StopCoroutine / StopAllCoroutines on `component`,
// the handle they answer and the waits scripts yield (kiln.WaitForSeconds, ...) under `ns`.
void RegisterRoutineApi(kiln::lua::Namespace& ns,
                        kiln::lua::ClassBuilder<kiln::Component>& component);
// Assets, AssetRequest, BundleRequest, ResTypeData, LoadState and PoolRoot under `hearth`.
void RegisterAssetsApi(kiln::lua::State& lua);
// LaterUpdateManager under `hearth`: the deferred updater's pause switch and pause length.
void RegisterLaterUpdateApi(kiln::lua::State& lua);
// Localization, LanguageMgr and LanguageEffect under `hearth`: texts and images by language.
void RegisterUiApi(kiln::lua::State& lua);
// hearth.BuglyManager, hearth.DebugUtil, hearth.SDKManager.
void RegisterDiagApi(kiln::lua::State& lua);
// kiln.AudioSource, and AudioManager and AudioAsset under `hearth`. After RegisterEngineApi.
void RegisterAudioApi(kiln::lua::State& lua);

// The handle scripts get for `LumoManager.luaEnv`: collector controls of the current machine.
struct LuaEnvHandle {};

// The form of `EnvConfig` scripts hold: a shared view of one record, so an assignment from a
// script is what the native side reads next.
struct EnvConfigRef;

// A script value kept in an ObjectPool; the class-level pool lists script values under this
// type of their own.
struct LuaPooledValue {
  kiln::lua::Value value;
};

}  // namespace hearth
