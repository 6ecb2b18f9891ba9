#include "hearth/update/message_box_view.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "hearth/update/update_texts.h"
#include "hearth/update/versions.h"
#include "hearth/update/versions_message_box.h"
#include "ui_fixture.h"

namespace hearth {
namespace {

using EventId = MessageBox::EventId;

// Waits on a box in a routine and notes the frame it went on in.
class Waiter : public kiln::Component {
 public:
  std::shared_ptr<MessageBox> box;
  // Stays -1 while the routine is still waiting.
  int doneFrame = -1;
  // Starts as true so that a cancelled box visibly changes it; a false start could not be told
  // from a routine that never got there.
  bool sawOk = true;
  kiln::Routine Wait() {
    // The result is read only after the wait, since isOk is also false while the box is still
    // open.
    co_await box;
    doneFrame = engine().time().frameCount();
    sawOk = box->isOk;
  }
};

class MessageBoxTest : public test::UpdateUiTest {
 protected:
  // The box is set before the routine starts, because StartRoutine runs the body at once up to its
  // first real wait.
  Waiter* StartWaiter(std::shared_ptr<MessageBox> box) {
    auto* w = engine.CreateGameObject("waiter")->AddComponent<Waiter>();
    w->box = std::move(box);
    w->StartRoutine(w->Wait());
    return w;
  }
};

TEST_F(MessageBoxTest, ShowBuildsTheBoxUnderTheShowAreaWithItsTexts) {
  auto box = MessageBox::Show("提示", "下载失败", "重试", "退出");
  ASSERT_TRUE(box->gameObject());
  EXPECT_EQ(box->gameObject()->transform()->parent(), showArea->transform());
  auto text = [&](const char* path) {
    return box->gameObject()->transform()->Find(path)->gameObject()->GetComponent<kiln::Text>();
  };
  EXPECT_EQ(text("bg/titleTxt")->text(), "提示");
  EXPECT_EQ(text("bg/panelList/content")->text(), "下载失败");
  EXPECT_EQ(text("bg/panelList/okBtn/Text")->text(), "重试");
  EXPECT_EQ(text("bg/panelList/cancelBtn/Text")->text(), "退出");
  EXPECT_TRUE(box->visible());
  // True means that the box is still open and a waiting routine has to go on waiting.
  EXPECT_TRUE(box->MoveNext());
  EXPECT_FALSE(box->isOk);
  EXPECT_EQ(MessageBox::showed(), std::vector<std::shared_ptr<MessageBox>>{box});
  EXPECT_TRUE(MessageBox::hidden().empty());
}

TEST_F(MessageBoxTest, ShowKeysTakesTheTextsFromTheLocalizationTable) {
  auto keyed = MessageBox::ShowKeys("903", "908", "907", "905");  // no table yet: the keys
  EXPECT_EQ(keyed->title()->text(), "903");
  keyed->Close();

  const std::map<std::string, std::string> table = {
      {"903", "提示"}, {"908", "版本信息下载失败"}, {"907", "重试"}, {"905", "退出"}};
  std::vector<std::string> asked;
  struct Table final : UpdateTextSource {
    Table(const std::map<std::string, std::string>& t, std::vector<std::string>& a)
        : table(t), asked(a) {}
    std::string Text(const std::string& key) override {
      asked.push_back(key);
      auto it = table.find(key);
      return it == table.end() ? std::string() : it->second;
    }
    const std::map<std::string, std::string>& table;
    std::vector<std::string>& asked;
  };
  InstallUpdateTexts(std::make_shared<Table>(table, asked));
  auto box = MessageBox::ShowKeys("903", "908", "907", "905");
  EXPECT_EQ(asked, (std::vector<std::string>{"903", "908", "907", "905"}));
  EXPECT_EQ(box->title()->text(), "提示");
  EXPECT_EQ(box->content()->text(), "版本信息下载失败");
  EXPECT_EQ(box->textOk()->text(), "重试");
  EXPECT_EQ(box->textNo()->text(), "退出");
  EXPECT_EQ(UpdateText("999"), "");  // the table's answer, even when empty
}

TEST_F(MessageBoxTest, EachButtonClosesTheBoxAndRunsTheCallbacksOnce) {
  // The second round gets the box of the first one back, so it also shows that isOk and the
  // callbacks start afresh.
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    auto box = MessageBox::Show("t", "c", "ok", "no");
    std::vector<EventId> calls;
    // Two callbacks are added to show that one press runs the whole list, each with the same id.
    box->onComplete.push_back([&](EventId id) { calls.push_back(id); });
    box->onComplete.push_back([&](EventId id) { calls.push_back(id); });
    kiln::Button* button = ok ? box->okButton() : box->cancelButton();
    EXPECT_TRUE(button->Click());
    EventId want = ok ? EventId::Ok : EventId::No;
    EXPECT_EQ(calls, (std::vector<EventId>{want, want}));
    EXPECT_EQ(box->isOk, ok);
    EXPECT_FALSE(box->visible());
    EXPECT_FALSE(box->gameObject()->activeSelf());
    EXPECT_TRUE(MessageBox::showed().empty());
    EXPECT_EQ(MessageBox::hidden(), std::vector<std::shared_ptr<MessageBox>>{box});
    EXPECT_FALSE(button->Click());  // hidden: the press does not reach it
    box->HandleEvent(want);         // even a direct second event runs nothing again
    EXPECT_EQ(calls.size(), 2u);
  }
}

TEST_F(MessageBoxTest, ShowAfterCloseReusesTheSameBox) {
  auto first = MessageBox::Show("t1", "c1", "ok1", "no1");
  first->Close();
  auto again = MessageBox::Show("t2", "c2", "ok2", "no2");
  EXPECT_EQ(again, first);
  EXPECT_EQ(CountObjects("MessageBox"), 1);
  EXPECT_EQ(again->title()->text(), "t2");
  EXPECT_EQ(again->content()->text(), "c2");
  EXPECT_EQ(again->textOk()->text(), "ok2");
  EXPECT_EQ(again->textNo()->text(), "no2");
  EXPECT_TRUE(again->visible());
  EXPECT_TRUE(again->gameObject()->activeSelf());
  EXPECT_TRUE(MessageBox::hidden().empty());
}

TEST_F(MessageBoxTest, CloseAllHidesEveryBoxWithoutCallbacksAndShowReusesThem) {
  auto a = MessageBox::Show("a", "", "", "");
  auto b = MessageBox::Show("b", "", "", "");
  EXPECT_NE(a, b);
  EXPECT_EQ(MessageBox::showed().size(), 2u);
  int calls = 0;
  a->onComplete.push_back([&](EventId) { ++calls; });
  b->onComplete.push_back([&](EventId) { ++calls; });

  MessageBox::CloseAll();
  EXPECT_FALSE(a->visible());
  EXPECT_FALSE(b->visible());
  EXPECT_FALSE(a->isOk);
  EXPECT_TRUE(MessageBox::showed().empty());
  EXPECT_EQ(MessageBox::hidden().size(), 2u);

  auto c = MessageBox::Show("c", "", "", "");
  auto d = MessageBox::Show("d", "", "", "");
  // Hidden boxes are taken in the order in which they were closed: the first Show gets a, the
  // second b.
  EXPECT_EQ(c, a);
  EXPECT_EQ(d, b);
  EXPECT_EQ(CountObjects("MessageBox"), 2);
  // Closing without a press must still drop the callbacks; otherwise this click would raise the
  // count through the one added to a.
  c->okButton()->Click();  // the callback of the earlier showing does not come back
  EXPECT_EQ(calls, 0);
}

TEST_F(MessageBoxTest, CallbackThatShowsTheNextDialogKeepsTheNextCallersReaction) {
  auto box = MessageBox::Show("first", "", "", "");
  std::vector<std::string> calls;
  box->onComplete.push_back([&](EventId) {
    calls.push_back("first");
    // The box has to be hidden and its callback list emptied before the callbacks run. If the list
    // were cleared afterwards, the reaction added here would be lost; if the box were hidden
    // afterwards, the second dialog would vanish at once.
    auto next = MessageBox::Show("second", "", "", "");  // the same box, reused
    next->onComplete.push_back([&](EventId) { calls.push_back("second"); });
  });
  box->okButton()->Click();
  EXPECT_TRUE(box->visible());
  EXPECT_EQ(box->title()->text(), "second");
  box->cancelButton()->Click();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

TEST_F(MessageBoxTest, RoutineWaitingOnABoxGoesOnInTheFrameAfterThePress) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    auto box = MessageBox::Show("t", "c", "ok", "no");
    Waiter* w = StartWaiter(box);
    Frame();
    Frame();
    EXPECT_EQ(w->doneFrame, -1);
    (ok ? box->okButton() : box->cancelButton())->Click();
    // A click only settles the box; the waiting routine resumes when the next frame runs. Pressed
    // in frame 2, for example, it goes on in frame 3.
    int pressedAfter = engine.time().frameCount();
    Frame();
    EXPECT_EQ(w->doneFrame, pressedAfter + 1);
    EXPECT_EQ(w->sawOk, ok);
  }
}

// A template that is missing from the package.
struct NoTemplate final : MessageBox::Template {
  kiln::GameObject* Instantiate() override { return nullptr; }
};

TEST_F(MessageBoxTest, MissingTemplateIsLoggedAndTheBoxNeverShows) {
  MessageBox::InstallTemplate(std::make_shared<NoTemplate>());
  auto box = MessageBox::Show("t", "c", "ok", "no");
  EXPECT_EQ(errors, std::vector<std::string>{"没有找到MessageBox预设"});
  EXPECT_FALSE(box->visible());
  EXPECT_FALSE(box->MoveNext());
  EXPECT_FALSE(box->gameObject());
  EXPECT_TRUE(MessageBox::showed().empty());
  Waiter* w = StartWaiter(box);  // ends at once, as if cancelled
  EXPECT_EQ(w->doneFrame, 0);
  EXPECT_FALSE(w->sawOk);
}

TEST_F(MessageBoxTest, HandleEventRejectsAnUnknownId) {
  auto box = MessageBox::Show("t", "c", "ok", "no");
  try {
    // The cast makes an id that belongs to neither button.
    box->HandleEvent(static_cast<EventId>(2));
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "id");
  }
  // The id is refused before anything changes, so the box stays open and usable.
  EXPECT_TRUE(box->visible());
}

TEST_F(MessageBoxTest, DisposeAndDestroyRemoveTheUiObjectsAtOnce) {
  auto a = MessageBox::Show("a", "", "", "");
  auto b = MessageBox::Show("b", "", "", "");
  // Leaves one box showing and one hidden, so that Dispose has to clear both lists.
  b->Close();
  MessageBox::Dispose();
  EXPECT_EQ(CountObjects("MessageBox"), 0);
  EXPECT_TRUE(MessageBox::showed().empty());
  EXPECT_TRUE(MessageBox::hidden().empty());
  // The handle itself stays valid after Dispose; only the UI object behind it is gone.
  EXPECT_FALSE(a->gameObject());

  auto c = MessageBox::Show("c", "", "", "");
  // Comparing the pointers is meaningful because b is still held, so a new box cannot be given its
  // address.
  EXPECT_NE(c, b);  // nothing left to reuse
  c->Destroy();
  EXPECT_EQ(CountObjects("MessageBox"), 0);
  EXPECT_EQ(c->title(), nullptr);
}

TEST_F(MessageBoxTest, CallbackMayDisposeOfEveryBox) {
  auto box = MessageBox::Show("t", "", "", "");
  box->onComplete.push_back([](EventId) { MessageBox::Dispose(); });
  std::weak_ptr<MessageBox> weak = box;
  // Gives up the test's own reference, so that the static list alone keeps the box until the
  // callback clears it.
  box.reset();
  // The temporary from lock() keeps the box alive until this statement ends, and no longer. The
  // expired pointer afterwards shows that neither the lists nor the callback still hold it.
  weak.lock()->okButton()->Click();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(CountObjects("MessageBox"), 0);
}

TEST_F(MessageBoxTest, BoxWhoseObjectWentWithItsSceneIsNotReused) {
  auto box = MessageBox::Show("t", "", "", "");
  box->Close();
  // Destroys the UI object behind the back of a hidden box. Show must notice that the object is
  // gone and build a new box instead of filling in the dead one.
  engine.DestroyImmediate(box->gameObject());
  auto next = MessageBox::Show("n", "", "", "");
  EXPECT_NE(next, box);
  EXPECT_TRUE(next->visible());
  EXPECT_EQ(CountObjects("MessageBox"), 1);
}

TEST_F(MessageBoxTest, VersionStoreWaitFollowsTheRealBox) {
  resfw::Versions::Install({.messageBox = std::make_shared<VersionsMessageBox>()});
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    std::vector<std::string> calls;
    auto wait = resfw::Versions::ShowMessage(
        "标题", "内容", "确定", "取消", [&] { calls.push_back("ok"); },
        [&] { calls.push_back("no"); });
    ASSERT_EQ(MessageBox::showed().size(), 1u);
    auto box = MessageBox::showed().front();
    EXPECT_EQ(box->content()->text(), "内容");
    EXPECT_TRUE(wait.Step());
    (ok ? box->okButton() : box->cancelButton())->Click();
    EXPECT_FALSE(wait.Step());
    EXPECT_FALSE(wait.Step());
    EXPECT_EQ(calls, std::vector<std::string>{ok ? "ok" : "no"});
  }

  MessageBox::Dispose();
  MessageBox::InstallTemplate(
      std::make_shared<NoTemplate>());  // no template: the wait ends as cancel
  std::vector<std::string> calls;
  auto wait = resfw::Versions::ShowMessage(
      "t", "c", "o", "n", [&] { calls.push_back("ok"); }, [&] { calls.push_back("no"); });
  EXPECT_FALSE(wait.Step());
  EXPECT_EQ(calls, std::vector<std::string>{"no"});
}

}  // namespace
}  // namespace hearth
