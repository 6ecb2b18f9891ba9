/*
 * Shows the current image language's textures on target images and puts the original sprites back
 * for language 0. LoadLanguageImage cancels what is running, then starts a pooled LoadItem for
 * slot 0 of each accepted target; OnLoaded applies the texture and returns the item. The
 * component's map owns the running items, while the free ones sit in state kept by the current
 * Runtime, so starting or cancelling loads needs a current one.
 */
#include "hearth/ui/language_effect.h"

#include <deque>

#include "hearth/assets/asset_request.h"
#include "hearth/assets/assets.h"
#include "hearth/runtime/runtime.h"
#include "hearth/ui/language_mgr.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"
#include "kiln/ui/image.h"

namespace hearth {
namespace {

struct LanguageEffectState {
  std::deque<std::shared_ptr<LanguageEffect::LoadItem>> m_pools;
};

LanguageEffectState& State() {
  return Runtime::Current().State<LanguageEffectState>();
}

void ReleaseRequest(LanguageEffect::LoadItem& item) {
  // The request is moved out first, so item.request is already null while Release runs, and a
  // second call does nothing.
  if (auto request = std::move(item.request)) request->Release();
  item.request.reset();
}

}  // namespace

std::string LanguageEffect::TexturePath(int languageType, const std::string& textureName) {
  return std::string(kTextureRoot) + LanguageMgr::GetLanguageDirByType(languageType) + "/" +
         textureName + std::string(LanguageMgr::LANGUAGE_FILE_PREFIX) +
         std::to_string(languageType) + ".png";
}

void LanguageEffect::SwitchLanguageNotice(bool /*includeInactive*/) {
  kiln::Engine* engine = Runtime::Current().engine();
  if (!engine) return;
  const int language = LanguageMgr::Inst().languageType();
  // Weak handles are gathered before any load starts, so applying the language cannot disturb the
  // walk over the objects, and a component destroyed along the way reads as null and is skipped.
  std::vector<kiln::Weak<LanguageEffect>> effects;
  for (kiln::GameObject* go : engine->AllObjects())
    if (go->activeInHierarchy())
      for (LanguageEffect* e : go->GetComponents<LanguageEffect>())
        if (e->enabled()) effects.emplace_back(e);
  for (auto& e : effects)
    if (LanguageEffect* effect = e.get()) effect->LoadLanguageImage(language);
}

std::size_t LanguageEffect::pooledItems() {
  return State().m_pools.size();
}

void LanguageEffect::Start() {
  isStart = true;
  LoadLanguageImage(LanguageMgr::Inst().languageType());
}

void LanguageEffect::OnEnable() {
  // Before Start this does nothing, so the first load happens once, in Start. Later it catches up
  // with a language change that SwitchLanguageNotice skipped while the component was off.
  if (isStart) LoadLanguageImage(LanguageMgr::Inst().languageType());
}

void LanguageEffect::OnDestroy() {
  // Returning items reaches the pool through Runtime::Current(), so this step is left out when
  // there is no current runtime.
  if (Runtime::HasCurrent()) CancelLoads();
  for (auto& data : dataList) {
    data.imageObj = {};
    data.originalObj.reset();
  }
}

void LanguageEffect::LoadLanguageImage(int languageType) {
  // lastLanguageType begins at 0, so a component starting in language 0 touches nothing and keeps
  // its pictures.
  if (languageType == lastLanguageType) return;
  // Must come before the sprites are restored: going from 2 to 0, a texture still loading for 2
  // would otherwise land on top of the original.
  CancelLoads();
  // Recorded even if targets are skipped below, so a target without a usable picture is tried
  // again only when a different language is applied.
  lastLanguageType = languageType;
  for (std::size_t i = 0; i < dataList.size(); ++i) {
    LangEff_Data& data = dataList[i];
    if (!data.go.get() || !AcceptImage(data)) continue;
    if (languageType != 0) {
      StartLoad(i, 0, languageType);
    } else if (kiln::Image* image = data.imageObj.get()) {
      image->SetSprite(data.originalObj);
    }
  }
}

bool LanguageEffect::AcceptImage(LangEff_Data& data) {
  // While the image lives, the stored original is not taken again; by then the image may show a
  // variant, which would be saved as the original and come back for language 0.
  if (data.imageObj.get()) return true;
  auto* image = data.go.get()->GetComponent<kiln::Image>();
  if (!image || !image->sprite() || !image->sprite()->texture()) return false;
  data.imageObj = image;
  if (data.effMats.empty()) data.effMats.emplace_back();
  if (data.effMats[0].textureName.empty())
    data.effMats[0].textureName = image->sprite()->texture()->name();
  data.originalObj = image->sprite();
  return true;
}

void LanguageEffect::StartLoad(std::size_t data, std::size_t mat, int languageType) {
  auto& pool = State().m_pools;
  std::shared_ptr<LoadItem> item;
  if (!pool.empty()) {
    item = std::move(pool.front());
    pool.pop_front();
  } else {
    item = std::make_shared<LoadItem>();
  }
  item->langEff = kiln::Weak<LanguageEffect>(this);
  item->languageType = languageType;
  // The item keeps indexes, not pointers, so dataList may grow during a load but must not shrink
  // or be reordered before it ends.
  item->le = data;
  item->effMat = mat;
  // Stored before Run, because the listener holds only a weak reference: after this function
  // returns, the map entry is what keeps the item alive. It also lets Run erase the entry if no
  // request is made.
  matLoadItemDic[{data, mat}] = item;
  Run(item);
}

void LanguageEffect::Run(const std::shared_ptr<LoadItem>& item) {
  item->loadState = LoadState::LOADING;
  ReleaseRequest(*item);
  LanguageEffect* effect = item->langEff.get();
  if (!effect) return;
  const auto& slot = effect->dataList[item->le].effMats[item->effMat];
  item->request =
      resfw::Assets::LoadAsset(TexturePath(item->languageType, slot.textureName),
                               kiln::AssetType::Texture2D, true, resfw::LOADPRIORITY_HEIGHT);
  if (!item->request) {
    // No request to wait for (the registry refused the path): done with nothing to show.
    item->loadState = LoadState::LOADED;
    // The item was marked LOADED just before, since ReturnToPool keeps a LOADING item out of the
    // pool.
    effect->matLoadItemDic.erase({item->le, item->effMat});
    ReturnToPool(item);
    return;
  }
  // A strong reference here would form a cycle, as the item owns the request and the request would
  // own the item through its listener.
  std::weak_ptr<LoadItem> weak = item;
  item->request->AddListener([weak](resfw::AssetRequest& request) {
    if (auto loaded = weak.lock()) OnLoaded(loaded, request);
  });
}

void LanguageEffect::OnLoaded(const std::shared_ptr<LoadItem>& item, resfw::AssetRequest& request) {
  item->loadState = LoadState::LOADED;
  // -1 is the mark ReturnToPool leaves on a cancelled item, so its result is not shown.
  if (item->languageType == -1) {
    ReturnToPool(item);
    return;
  }
  LanguageEffect* effect = item->langEff.get();
  if (!effect) {
    ReleaseRequest(*item);
    item->langEff = {};
    return;
  }
  // An asset that is missing or not a Texture2D casts to null, and ApplyTexture then leaves the
  // present picture alone. This runs before ReturnToPool gives up the request.
  effect->ApplyTexture(item->le, std::dynamic_pointer_cast<kiln::Texture2D>(request.asset));
  // The extra reference keeps the item alive through the erase, even if `item` refers to the map's
  // own pointer.
  auto keep = item;
  effect->matLoadItemDic.erase({item->le, item->effMat});
  ReturnToPool(keep);
}

void LanguageEffect::ApplyTexture(std::size_t data,
                                  const std::shared_ptr<kiln::Texture2D>& texture) {
  if (!texture) return;
  kiln::Image* image = dataList[data].imageObj.get();
  if (!image) return;
  // The new sprite shares ownership of the texture and covers all of it: a 256 by 128 texture gets
  // the rectangle 0, 0, 256, 128.
  image->SetSprite(
      std::make_shared<kiln::Sprite>(texture->name(), texture,
                                     kiln::SpriteRect{0, 0, static_cast<float>(texture->width()),
                                                      static_cast<float>(texture->height())},
                                     0.5f, 0.5f));
}

void LanguageEffect::CancelLoads() {
  // The map is emptied before any request is released, so code reached from Release sees no loads
  // in flight. When `items` goes out of scope, a cancelled item with no other owner is freed; its
  // listener's weak lock then fails and the late result is dropped.
  auto items = std::move(matLoadItemDic);
  matLoadItemDic.clear();
  for (auto& [slot, item] : items) ReturnToPool(item);
}

void LanguageEffect::ReturnToPool(const std::shared_ptr<LoadItem>& item) {
  // Done for items that are not pooled as well, so a cancelled load gives up its request and its
  // link to the component at once.
  ReleaseRequest(*item);
  item->langEff = {};
  item->languageType = -1;
  auto& pool = State().m_pools;
  // An item still loading comes back when its load ends.
  if (item->loadState == LoadState::LOADING || pool.size() >= kMaxPooled) return;
  item->loadState = LoadState::NOLOAD;
  // Only items that are not loading get here, with request and component cleared; StartLoad fills
  // in the remaining fields on reuse.
  pool.push_back(item);
}

}  // namespace hearth
