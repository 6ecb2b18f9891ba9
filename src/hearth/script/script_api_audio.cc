// The audio toolkit for scripts: kiln.AudioSource, and hearth.AudioManager and
// hearth.AudioAsset. Players are shared: a script's userdata shares ownership of its player
// with the manager's lists and pool, so a player a script still holds after Recycle is the
// same object the manager hands out next.

#include <memory>
#include <stdexcept>

#include "hearth/audio/audio_asset.h"
#include "hearth/audio/audio_manager.h"
#include "hearth/runtime/runtime.h"
#include "hearth/script/script_api.h"
#include "kiln/audio/audio_source.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine.h"
#include "kiln/lua/class_registry.h"
#include "kiln/lua/core.h"
#include "kiln/lua/namespace.h"
#include "kiln/lua/stack.h"

namespace hearth {
namespace {

using kiln::lua::detail::Box;
using kiln::lua::detail::ClassInfo;

// The Lua userdata is this box, not the player itself. It holds one share of the player for as
// long as the box lives, so the raw pointer that get() returns stays valid at least that long,
// even if the manager lets go of the player meanwhile.
struct SharedPlayerBox final : Box {
  SharedPlayerBox(const ClassInfo* c, std::shared_ptr<AudioAsset> p)
      : Box(c), player(std::move(p)) {}
  void* get() override { return player.get(); }
  std::shared_ptr<AudioAsset> player;
};

// Fails by throwing instead of returning null, so the caller can use the reference unchecked.
kiln::Engine& CurrentEngine() {
  kiln::Engine* engine = Runtime::Current().engine();
  if (!engine) throw std::runtime_error("audio needs a running engine");
  return *engine;
}

// The manager of the runtime, put on the persistent "AudioManager" object when there is none.
AudioManager* ManagerOrNew() {
  // The engine is needed only past this point: with a current manager the call succeeds without
  // asking for one.
  if (AudioManager* m = AudioManager::Current()) return m;
  kiln::Engine& engine = CurrentEngine();
  kiln::GameObject* go = engine.Find("AudioManager");
  if (!go) {
    go = engine.CreateGameObject("AudioManager");
    // Only an object created here is marked to survive scene loads; one that Find returned is used
    // as it is.
    engine.DontDestroyOnLoad(go);
  }
  // The object may already carry a manager though Current() gave none; adding without this look
  // would put a second one on it.
  if (AudioManager* m = go->GetComponent<AudioManager>()) return m;
  return go->AddComponent<AudioManager>();
}

}  // namespace
}  // namespace hearth

namespace kiln::lua {

// Lets bound functions return a shared player. Only Push is given, so the conversion runs from C++
// to Lua and not back. It has to stand ahead of the first use that would instantiate the general
// Stack for this type, which is why the hearth namespace is closed and reopened around it.
template <>
struct Stack<std::shared_ptr<hearth::AudioAsset>> {
  static void Push(lua_State* L, const std::shared_ptr<hearth::AudioAsset>& player) {
    if (!player) return lua_pushnil(L);
    detail::Reserve(L, 2);
    const detail::ClassInfo& cls = detail::ClassOf(L, typeid(hearth::AudioAsset));
    // Lua owns this raw block and the box is built in place inside it. The metatable goes on only
    // after construction, so whatever it runs on the userdata meets a finished box. Each push
    // makes a new box: pushing one player twice gives two userdata and two more shares.
    void* memory = lua_newuserdatauv(L, sizeof(hearth::SharedPlayerBox), 0);
    new (memory) hearth::SharedPlayerBox(&cls, player);
    detail::SetClassMetatable(L, cls);
  }
};

}  // namespace kiln::lua

namespace hearth {

// The AudioAsset class must be registered before its construct hook is set, because the result of
// Find is dereferenced at once.
void RegisterAudioApi(kiln::lua::State& lua) {
  auto engineNs = lua.Namespace("kiln");
  // clip passes on the raw pointer from get(), not a share of the clip.
  engineNs.Class<kiln::AudioSource>("AudioSource")
      .Base<kiln::Component>()
      .ReadOnlyProperty("clip", [](const kiln::AudioSource& s) { return s.clip().get(); })
      .Property("volume", &kiln::AudioSource::volume, &kiln::AudioSource::SetVolume)
      .Property("mute", &kiln::AudioSource::mute, &kiln::AudioSource::SetMute)
      .Property("pitch", &kiln::AudioSource::pitch, &kiln::AudioSource::SetPitch)
      .Property("loop", &kiln::AudioSource::loop, &kiln::AudioSource::SetLoop)
      .Property("time", &kiln::AudioSource::time, &kiln::AudioSource::SetTime)
      .ReadOnlyProperty("isPlaying", &kiln::AudioSource::isPlaying)
      .Method("Play", [](kiln::AudioSource& s) { s.Play(); })
      .Method("PlayDelayed", [](kiln::AudioSource& s, float delay) { s.PlayDelayed(delay); })
      .Method("Pause", [](kiln::AudioSource& s) { s.Pause(); })
      .Method("UnPause", [](kiln::AudioSource& s) { s.UnPause(); })
      .Method("Stop", [](kiln::AudioSource& s) { s.Stop(); });

  auto ns = lua.Namespace("hearth");
  // The delay of Play may be left out: Play() acts as Play(0), while Play(1.5) passes 1.5 on.
  ns.Class<AudioAsset>("AudioAsset")
      .Property("AssetName", &AudioAsset::AssetName, &AudioAsset::SetAssetName)
      .Property("Volume", &AudioAsset::Volume, &AudioAsset::SetVolume)
      .Property("DefaultVolume", &AudioAsset::DefaultVolume, &AudioAsset::SetDefaultVolume)
      .Property("audioSource", &AudioAsset::audioSource, &AudioAsset::SetAudioSource)
      .Method("Play", [](AudioAsset& p, std::optional<float> delay) { p.Play(delay.value_or(0)); })
      .Method("Pause", &AudioAsset::Pause)
      .Method("Stop", &AudioAsset::Stop)
      .Method("ResetData", &AudioAsset::ResetData)
      .Method("Unload", &AudioAsset::Unload);
  // AudioAsset(): a player of no channel, its object under the manager's.
  kiln::lua::detail::GetCore(lua.get())->Find(typeid(AudioAsset))->construct = [](lua_State* L) {
    // Arguments given by the script are dropped, leaving the new player as the one value on the
    // stack for the return count of 1.
    lua_settop(L, 0);
    AudioManager* manager = ManagerOrNew();
    // Pushed as a shared pointer so that the box keeps its own share; the temporary from Create
    // ends with this statement.
    kiln::lua::Stack<std::shared_ptr<AudioAsset>>::Push(L,
                                                        AudioAsset::Create(manager->gameObject()));
    return 1;
  };

  // AudioManager() answers the runtime's manager (made on "AudioManager" when missing).
  ns.Class<AudioManager>("AudioManager")
      .Constructor([]() -> AudioManager* { return ManagerOrNew(); })
      .Property("IsMusicOn", &AudioManager::IsMusicOn, &AudioManager::SetIsMusicOn)
      .Property("IsSoundOn", &AudioManager::IsSoundOn, &AudioManager::SetIsSoundOn)
      .Property("TotalVolume", &AudioManager::TotalVolume, &AudioManager::SetTotalVolume)
      .Property("MusicVolume", &AudioManager::MusicVolume, &AudioManager::SetMusicVolume)
      .Property("SFXVolume", &AudioManager::SFXVolume, &AudioManager::SetSFXVolume)
      .Method("CreateMusic", &AudioManager::CreateMusic)
      .Method("CreateSFX", &AudioManager::CreateSFX)
      .Method("Recycle", &AudioManager::Recycle);
}

}  // namespace hearth
