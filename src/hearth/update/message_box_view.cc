/*
 * Shows message boxes and pools them for reuse. Show takes a hidden box or builds a new one, Init
 * fills it and makes it visible, and a button click goes through HandleEvent, which closes the box
 * back into the pool and then runs its callbacks. The shown and hidden lists belong to the current
 * runtime and own the boxes, while a box's UI object can vanish before the box does, so its
 * handles are tested before use.
 */
#include "hearth/update/message_box_view.h"

#include <algorithm>
#include <stdexcept>

#include "hearth/runtime/runtime.h"
#include "hearth/update/show_area.h"
#include "hearth/update/update_texts.h"
#include "kiln/core/engine.h"
#include "kiln/ui/ui.h"

namespace hearth {

// A listed box is in one of the two lists: Init and Show add to the shown one, Close and CloseAll
// move boxes to the hidden one, from which Show reuses them.
struct MessageBoxState {
  std::vector<std::shared_ptr<MessageBox>> _showed;
  std::vector<std::shared_ptr<MessageBox>> _hidden;
  std::shared_ptr<MessageBox::Template> loadTemplate;
  std::shared_ptr<kiln::Font> font;
  std::uint64_t nextSerial = 0;
};

namespace {

MessageBoxState& State() {
  return Runtime::Current().State<MessageBoxState>();
}

kiln::GameObject* Node(kiln::Engine& engine, kiln::GameObject* parent, const char* name,
                       kiln::Vector2 at, kiln::Vector2 size) {
  auto* go = engine.CreateGameObject<kiln::RectTransform>(name);
  go->SetLayer(5);
  auto* rt = dynamic_cast<kiln::RectTransform*>(go->transform());
  if (parent) rt->SetParent(parent->transform(), false);
  rt->SetSizeDelta(size);
  rt->SetAnchoredPosition(at);
  return go;
}

void Label(kiln::GameObject* go, const std::shared_ptr<kiln::Font>& font, int size) {
  auto* t = go->AddComponent<kiln::Text>();
  t->SetFont(font);
  t->SetFontSize(size);
  t->SetAlignment(kiln::TextAnchor::MiddleCenter);
  t->SetRaycastTarget(false);
}

// Null when either the path or the component is missing. A template without one of the labels
// therefore still works, as SetText skips a null label.
template <class T>
T* FindIn(kiln::GameObject* root, std::string_view path) {
  kiln::Transform* t = root->transform()->Find(path);
  return t ? t->gameObject()->GetComponent<T>() : nullptr;
}

void SetText(const kiln::Weak<kiln::Text>& text, const std::string& value) {
  if (auto* t = text.get()) t->SetText(value);
}

}  // namespace

// The fallback when no template is installed. The node names and their nesting must match the
// paths the MessageBox constructor looks up, or the box comes up without that text or button.
kiln::GameObject* BuildMessageBoxTree(kiln::Engine& engine, std::shared_ptr<kiln::Font> font) {
  auto hold = engine.HoldLifecycle();
  auto* root = Node(engine, nullptr, "MessageBox", {0, 0}, {1280, 720});
  root->AddComponent<kiln::Image>()->SetColor({0, 0, 0, 0.5f});  // blocks touches behind it
  auto* bg = Node(engine, root, "bg", {0, 0}, {640, 360});
  bg->AddComponent<kiln::Image>();
  Label(Node(engine, bg, "titleTxt", {0, 150}, {600, 40}), font, 28);
  auto* panel = Node(engine, bg, "panelList", {0, -20}, {600, 300});
  Label(Node(engine, panel, "content", {0, 40}, {560, 160}), font, 24);
  // Both buttons are 200 wide with centres 280 apart, which leaves a gap of 80 between them.
  for (auto [name, x] : {std::pair{"okBtn", 140.f}, std::pair{"cancelBtn", -140.f}}) {
    auto* btn = Node(engine, panel, name, {x, -100}, {200, 64});
    btn->AddComponent<kiln::Image>();
    btn->AddComponent<kiln::Button>();
    Label(Node(engine, btn, "Text", {0, 0}, {200, 64}), font, 24);
  }
  return root;
}

// Prefers the installed template and builds the default tree only without one. If neither gives a
// UI object, it logs and returns before Init, so the box stays without an object and Show does not
// list it.
MessageBox::MessageBox(const std::string& title, const std::string& content, const std::string& ok,
                       const std::string& no) {
  auto& state = State();
  engine_ = Runtime::Current().engine();
  kiln::GameObject* ui = nullptr;
  if (state.loadTemplate)
    ui = state.loadTemplate->Instantiate();
  else if (engine_)
    ui = BuildMessageBoxTree(*engine_, state.font);
  if (!ui) {
    Runtime::Current().log().Error("没有找到MessageBox预设");
    return;
  }
  // Taken from the object itself, because DestroyObject later destroys it through this engine.
  engine_ = &ui->engine();
  gameObject_ = ui;
  PlaceUnderShowArea(*engine_, ui);
  _title = FindIn<kiln::Text>(ui, "bg/titleTxt");
  _content = FindIn<kiln::Text>(ui, "bg/panelList/content");
  _textOk = FindIn<kiln::Text>(ui, "bg/panelList/okBtn/Text");
  _textNo = FindIn<kiln::Text>(ui, "bg/panelList/cancelBtn/Text");
  okBtn_ = FindIn<kiln::Button>(ui, "bg/panelList/okBtn");
  cancelBtn_ = FindIn<kiln::Button>(ui, "bg/panelList/cancelBtn");
  // Keyed to the UI object, which this box outlives or takes down with it.
  if (auto* b = okBtn_.get()) b->onClick.AddListener(*ui, [this] { OnClickOk(); });
  if (auto* b = cancelBtn_.get()) b->onClick.AddListener(*ui, [this] { OnClickNo(); });
  Init(title, content, ok, no);
}

// The click listeners capture a raw `this`; if the UI object is still there, they must go before
// the box does.
MessageBox::~MessageBox() {
  if (kiln::GameObject* ui = gameObject_.get()) {
    if (auto* b = okBtn_.get()) b->onClick.RemoveListeners(*ui);
    if (auto* b = cancelBtn_.get()) b->onClick.RemoveListeners(*ui);
  }
}

// Reuses the hidden box that was closed first. The result is not null even when no UI could be
// made, so a caller has to check its gameObject().
std::shared_ptr<MessageBox> MessageBox::Show(const std::string& title, const std::string& content,
                                             const std::string& ok, const std::string& no) {
  auto& state = State();
  // A box whose UI object went with its scene cannot be shown again.
  std::erase_if(state._hidden,
                [](const std::shared_ptr<MessageBox>& b) { return !b->gameObject(); });
  if (!state._hidden.empty()) {
    // This copy keeps the box alive between leaving the hidden list and being listed as shown in
    // Init.
    auto box = state._hidden.front();
    state._hidden.erase(state._hidden.begin());
    box->Init(title, content, ok, no);
    return box;
  }
  auto box = std::make_shared<MessageBox>(title, content, ok, no);
  if (box->gameObject()) state._showed.push_back(box);
  return box;
}

std::shared_ptr<MessageBox> MessageBox::ShowKeys(const std::string& titleKey,
                                                 const std::string& contentKey,
                                                 const std::string& okKey,
                                                 const std::string& noKey) {
  std::string title = UpdateText(titleKey);
  std::string content = UpdateText(contentKey);
  std::string ok = UpdateText(okKey);
  std::string no = UpdateText(noKey);
  return Show(title, content, ok, no);
}

void MessageBox::Init(const std::string& title, const std::string& content, const std::string& ok,
                      const std::string& no) {
  SetText(_title, title);
  SetText(_content, content);
  SetText(_textOk, ok);
  SetText(_textNo, no);
  auto& state = State();
  // A box being constructed is listed by Show once it is owned.
  if (auto self = weak_from_this().lock())
    if (std::find(state._showed.begin(), state._showed.end(), self) == state._showed.end())
      state._showed.push_back(std::move(self));
  // Each showing starts without an answer and without callbacks, so handlers must be added to
  // onComplete after Show returns; those of an earlier showing are dropped here.
  isOk = false;
  _visible = true;
  onComplete.clear();
  // A reused box gets a new number, which tells this showing from its earlier ones.
  showSerial_ = ++state.nextSerial;
  if (auto* ui = gameObject_.get()) ui->SetActive(true);
}

// Closes first and calls back last, so a callback that shows another message may get this very
// box. The callbacks receive `id` and not isOk, since such a reuse resets isOk while the loop is
// still running.
void MessageBox::HandleEvent(EventId id) {
  if (id != EventId::Ok && id != EventId::No) throw std::invalid_argument("id");
  auto keepAlive = weak_from_this().lock();  // a callback may dispose of every box
  Close();
  isOk = id == EventId::Ok;
  auto callbacks = std::move(onComplete);  // a callback may show this box again
  onComplete.clear();
  for (auto& cb : callbacks)
    if (cb) cb(id);
}

void MessageBox::Close() {
  Hide();
  auto& state = State();
  auto it = std::find_if(state._showed.begin(), state._showed.end(),
                         [this](auto& b) { return b.get() == this; });
  // A box that is not listed as shown is not added to the hidden list, so closing twice cannot
  // pool it twice.
  if (it == state._showed.end()) return;
  auto self = *it;
  state._showed.erase(it);
  state._hidden.push_back(std::move(self));
}

void MessageBox::Hide() {
  if (auto* ui = gameObject_.get()) ui->SetActive(false);
  _visible = false;
}

// Dismisses the boxes without an answer: their callbacks are dropped, not run. The boxes stay
// pooled for the next Show.
void MessageBox::CloseAll() {
  auto& state = State();
  auto boxes = std::move(state._showed);
  state._showed.clear();
  for (auto& box : boxes) {
    box->Hide();
    box->onComplete.clear();
    state._hidden.push_back(std::move(box));
  }
}

void MessageBox::Dispose() {
  auto& state = State();
  // The lists are emptied before the first object is destroyed, so code reached from the
  // destruction finds no half-destroyed box in them. The local vectors release the boxes at the
  // end.
  auto showed = std::move(state._showed);
  auto hidden = std::move(state._hidden);
  state._showed.clear();
  state._hidden.clear();
  for (auto& box : showed) box->DestroyObject();
  for (auto& box : hidden) box->DestroyObject();
}

// Leaves the box in whichever list holds it. Once it is among the hidden ones, the next Show
// removes it because its UI object is gone.
void MessageBox::Destroy() {
  _title.reset();
  _content.reset();
  _textOk.reset();
  _textNo.reset();
  DestroyObject();
}

void MessageBox::DestroyObject() {
  _visible = false;
  // engine_ can be null only for a box that got no UI object, and the test on `ui` keeps such a
  // box from using it.
  if (kiln::GameObject* ui = gameObject_.get()) engine_->DestroyImmediate(ui);
  gameObject_.reset();
}

// This is the live list, which Show, Close and Dispose change; copy it before closing boxes in a
// loop over it.
const std::vector<std::shared_ptr<MessageBox>>& MessageBox::showed() {
  return State()._showed;
}
const std::vector<std::shared_ptr<MessageBox>>& MessageBox::hidden() {
  return State()._hidden;
}
// Affects boxes built from now on; pooled ones keep the UI object they have.
void MessageBox::InstallTemplate(std::shared_ptr<Template> source) {
  State().loadTemplate = std::move(source);
}
// Used only for the default tree; an installed template brings its own fonts.
void MessageBox::SetFont(std::shared_ptr<kiln::Font> font) {
  State().font = std::move(font);
}

// Null after Destroy, or when the UI tree has no such label; the same holds for the three text
// getters below.
kiln::Text* MessageBox::title() const {
  return _title.get();
}
kiln::Text* MessageBox::content() const {
  return _content.get();
}
kiln::Text* MessageBox::textOk() const {
  return _textOk.get();
}
kiln::Text* MessageBox::textNo() const {
  return _textNo.get();
}
kiln::Button* MessageBox::okButton() const {
  return okBtn_.get();
}
kiln::Button* MessageBox::cancelButton() const {
  return cancelBtn_.get();
}

}  // namespace hearth
