#pragma once
// The update system's modal two-button dialog. Each box owns one UI object built from the
// message box template and placed under the show area. Boxes on screen are listed in
// `showed()`; a closed box goes to `hidden()` and is reused by the next Show, so no more UI
// objects exist than boxes were ever on screen at once. A box is a waitable: a routine can
// `co_await box` until it closes, then read `isOk`. The lists and the template seam are
// class-level state of the current runtime. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/core/weak.h"

namespace kiln {
class Engine;
class Font;
class GameObject;
class Text;
class Button;
}  // namespace kiln

namespace hearth {

class MessageBox : public std::enable_shared_from_this<MessageBox> {
 public:
  enum class EventId : int { Ok = 0, No = 1 };

  static constexpr std::string_view kTemplatePath = "Assets/UI/Prefab/Update/MessageBox.prefab";

  // The first hidden box with new texts, or a new box.
  static std::shared_ptr<MessageBox> Show(const std::string& title, const std::string& content,
                                          const std::string& ok, const std::string& no);
  // Show with the four texts looked up by key (UpdateText), e.g. ("903", "908", "907", "905").
  static std::shared_ptr<MessageBox> ShowKeys(const std::string& titleKey,
                                              const std::string& contentKey,
                                              const std::string& okKey, const std::string& noKey);
  // Hides every box on screen without running any callback; each waiting routine goes on
  // with `isOk` false.
  static void CloseAll();
  // Destroys the UI objects of all boxes at once and forgets the boxes.
  static void Dispose();
  static const std::vector<std::shared_ptr<MessageBox>>& showed();
  static const std::vector<std::shared_ptr<MessageBox>>& hidden();

  // Where the boxes' template comes from. Null: the tree built in code, with texts in `font`.
  class Template {
   public:
    virtual ~Template() = default;
    // The instantiated template, or null when it is missing.
    virtual kiln::GameObject* Instantiate() = 0;
  };
  static void InstallTemplate(std::shared_ptr<Template> source);
  static void SetFont(std::shared_ptr<kiln::Font> font);

  // Builds the UI object and shows the texts; without a template logs "没有找到MessageBox预设"
  // and stays invisible. Use Show, which also lists the box.
  MessageBox(const std::string& title, const std::string& content, const std::string& ok,
             const std::string& no);
  ~MessageBox();
  MessageBox(const MessageBox&) = delete;
  MessageBox& operator=(const MessageBox&) = delete;

  // Sets the four texts and shows the box; callbacks of an earlier showing are dropped.
  void Init(const std::string& title, const std::string& content, const std::string& ok,
            const std::string& no);
  void OnClickOk() { HandleEvent(EventId::Ok); }
  void OnClickNo() { HandleEvent(EventId::No); }
  // Closes the box, sets isOk and runs the onComplete callbacks once. Throws
  // std::invalid_argument naming "id" for a value that is neither Ok nor No.
  void HandleEvent(EventId id);
  void Close();
  void Hide();
  // Forgets the texts and destroys the UI object at once.
  void Destroy();

  // Waiting: true while the box shows.
  bool MoveNext() const { return _visible; }
  void Reset() {}
  bool keepWaiting() const { return _visible; }

  bool visible() const { return _visible; }
  kiln::GameObject* gameObject() const { return gameObject_.get(); }
  kiln::Text* title() const;
  kiln::Text* content() const;
  kiln::Text* textOk() const;
  kiln::Text* textNo() const;
  kiln::Button* okButton() const;
  kiln::Button* cancelButton() const;
  // Increases with every showing, so an observer can tell a reused box's new showing.
  std::uint64_t showSerial() const { return showSerial_; }

  bool isOk = false;
  // Run once, in order, when a button is pressed; callbacks added meanwhile are kept for the
  // next press.
  std::vector<std::function<void(EventId)>> onComplete;

 private:
  void DestroyObject();

  bool _visible = false;
  kiln::Engine* engine_ = nullptr;
  kiln::Weak<kiln::GameObject> gameObject_;
  kiln::Weak<kiln::Text> _title, _content, _textOk, _textNo;
  kiln::Weak<kiln::Button> okBtn_, cancelBtn_;
  std::uint64_t showSerial_ = 0;
};

// The tree the message box template holds: a root "MessageBox" with "bg/titleTxt",
// "bg/panelList/content", "bg/panelList/okBtn" (+ "/Text") and "bg/panelList/cancelBtn"
// (+ "/Text").
kiln::GameObject* BuildMessageBoxTree(kiln::Engine& engine,
                                      std::shared_ptr<kiln::Font> font = nullptr);

}  // namespace hearth
