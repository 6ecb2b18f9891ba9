#pragma once
// Swaps the pictures of its target objects for their per-language variants whenever the image
// language (LanguageMgr) changes. Each target names texture slots; for a language other than 0
// every slot loads "Assets/ArtResources/textures" + "/language_N" + "/" + name + "_lang_N.png"
// through the asset registry (asynchronous, priority 0) and shows it when it arrives; language
// 0 puts back what the object showed before. A new language cancels the loads still in flight,
// so a late arrival never shows an old language.
//
// The engine's UI offers images with sprites; it has no renderers, material property blocks or
// materials on UI graphics, so only UI images are handled. Loads are pooled LoadItems, shared by
// all components of the runtime (at most 200 kept free). Main thread only.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiln/core/component.h"
#include "kiln/core/weak.h"

namespace kiln {
class GameObject;
class Image;
class Sprite;
class Texture2D;
}  // namespace kiln

namespace hearth {

namespace resfw {
class AssetRequest;
}

class LanguageEffect : public kiln::Component {
 public:
  enum class LoadState { NOLOAD = 0, LOADING = 1, LOADED = 2 };

  // One texture slot.
  struct LangEff_Mat {
    int matIndexs = 0;
    std::string propertyName;
    // Base name of the texture; filled from the current picture when empty.
    std::string textureName;
  };

  // One target object, and what was learnt about it at run time.
  struct LangEff_Data {
    kiln::Weak<kiln::GameObject> go{};
    std::vector<LangEff_Mat> effMats{};
    kiln::Weak<kiln::Image> imageObj{};
    std::shared_ptr<kiln::Sprite> originalObj{};
  };

  // One texture load; pooled.
  struct LoadItem {
    kiln::Weak<LanguageEffect> langEff;
    int languageType = -1;  // -1: free or cancelled
    std::size_t le = 0;     // index into dataList
    std::size_t effMat = 0;
    LoadState loadState = LoadState::NOLOAD;
    std::shared_ptr<resfw::AssetRequest> request;
  };

  static constexpr std::size_t kMaxPooled = 200;
  static constexpr std::string_view kTextureRoot = "Assets/ArtResources/textures";

  // The variant texture of a slot for a language, e.g. (2, "btn_bg") →
  // Assets/ArtResources/textures/language_2/btn_bg_lang_2.png.
  [[nodiscard]] static std::string TexturePath(int languageType, const std::string& textureName);
  // Every component on an active object applies LanguageMgr's language now; the others apply
  // it when next enabled. The argument is not used.
  static void SwitchLanguageNotice(bool includeInactive);
  [[nodiscard]] static std::size_t pooledItems();

  // Applies one language number (nothing when it is the one applied last).
  void LoadLanguageImage(int languageType);
  [[nodiscard]] std::size_t loadsInFlight() const { return matLoadItemDic.size(); }

  std::vector<LangEff_Data> dataList;
  bool isStart = false;
  int lastLanguageType = 0;

 protected:
  void Start() override;
  void OnEnable() override;
  void OnDestroy() override;

 private:
  using Slot = std::pair<std::size_t, std::size_t>;  // (data, mat)

  // True when the object is a UI image with a picture; caches it on first acceptance.
  bool AcceptImage(LangEff_Data& data);
  void StartLoad(std::size_t data, std::size_t mat, int languageType);
  void ApplyTexture(std::size_t data, const std::shared_ptr<kiln::Texture2D>& texture);
  void CancelLoads();
  static void Run(const std::shared_ptr<LoadItem>& item);
  static void OnLoaded(const std::shared_ptr<LoadItem>& item, resfw::AssetRequest& request);
  static void ReturnToPool(const std::shared_ptr<LoadItem>& item);

  std::map<Slot, std::shared_ptr<LoadItem>> matLoadItemDic;
};

}  // namespace hearth
