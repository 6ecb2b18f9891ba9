#include "hearth/update/unattended_dialogs.h"

#include <gtest/gtest.h>

#include "hearth/update/message_box_view.h"
#include "ui_fixture.h"

namespace hearth {
namespace {

class UnattendedDialogsTest : public test::UpdateUiTest {};

TEST_F(UnattendedDialogsTest, AnswersEachBoxTheFrameAfterItShowsAndLogsIt) {
  struct Case {
    DialogAnswer answer;
    bool closed, isOk;
    const char* log;
  };
  const Case cases[] = {
      {DialogAnswer::Ok, true, true, "dialog \"提示\": 网络断开 -> ok"},
      {DialogAnswer::Cancel, true, false, "dialog \"提示\": 网络断开 -> cancel"},
      {DialogAnswer::Wait, false, false, "dialog \"提示\": 网络断开 -> wait"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DialogAnswerName(c.answer));
    // The captured lines outlive a case, so they are emptied for the exact comparison below.
    infos.clear();
    UnattendedDialogs policy(engine, c.answer);
    auto box = MessageBox::Show("提示", "网络断开", "重试", "退出");
    std::vector<MessageBox::EventId> calls;
    box->onComplete.push_back([&](MessageBox::EventId id) { calls.push_back(id); });
    Frame();
    EXPECT_EQ(box->visible(), !c.closed);
    EXPECT_EQ(box->isOk, c.isOk);
    EXPECT_EQ(calls.size(), c.closed ? 1u : 0u);
    Frame();  // each showing is logged once
    EXPECT_EQ(infos, std::vector<std::string>{c.log});
    MessageBox::CloseAll();
  }
}

TEST_F(UnattendedDialogsTest, ReusedBoxIsAnsweredAgainAndEndsWithThePolicy) {
  auto policy = std::make_unique<UnattendedDialogs>(engine, DialogAnswer::Ok);
  auto box = MessageBox::Show("t", "first", "", "");
  // The callback must fire only once: a second call would reopen the box and break the hidden
  // check below.
  box->onComplete.push_back([&](MessageBox::EventId) { MessageBox::Show("t", "second", "", ""); });
  Frame();
  EXPECT_TRUE(box->visible());  // shown again by the callback, answered next frame
  Frame();
  EXPECT_FALSE(box->visible());
  EXPECT_EQ(infos,
            (std::vector<std::string>{"dialog \"t\": first -> ok", "dialog \"t\": second -> ok"}));
  policy.reset();
  MessageBox::Show("t", "third", "", "");
  Frame();
  EXPECT_TRUE(box->visible());  // nobody answers once the policy is gone
}

TEST(DialogAnswerTest, ParsesTheOptionWords) {
  EXPECT_EQ(ParseDialogAnswer("ok"), DialogAnswer::Ok);
  EXPECT_EQ(ParseDialogAnswer("cancel"), DialogAnswer::Cancel);
  EXPECT_EQ(ParseDialogAnswer("wait"), DialogAnswer::Wait);
  EXPECT_EQ(ParseDialogAnswer("OK"), std::nullopt);
  EXPECT_EQ(ParseDialogAnswer(""), std::nullopt);
}

TEST(DialogAnswerTest, PolicyRulesMatchTitleOrBodyAndTheFirstWins) {
  auto policy = ParseDialogPolicy("ok,902=cancel,下载=wait,9=ok");
  ASSERT_TRUE(policy);
  // Title 903 also matches the later rule 9=ok, but the body matches 902=cancel first.
  EXPECT_EQ(policy->For("903", "902"), DialogAnswer::Cancel);
  EXPECT_EQ(policy->For("902", "x"), DialogAnswer::Cancel);
  EXPECT_EQ(policy->For("提示", "是否下载资源"), DialogAnswer::Wait);
  EXPECT_EQ(policy->For("提示", "913"), DialogAnswer::Ok);
  EXPECT_EQ(policy->For("", "none"), DialogAnswer::Ok);
  EXPECT_EQ(ParseDialogPolicy("cancel")->For("a", "b"), DialogAnswer::Cancel);
  // The last '=' splits a rule, so its text may contain one.
  EXPECT_EQ(ParseDialogPolicy("ok,a=b=cancel")->rules.front().first, "a=b");
  // A default answer must come first, and a rule needs a non-empty text, an '=' and a known
  // answer.
  for (const char* bad : {"", "902=cancel", "ok,902", "ok,=cancel", "ok,902=no", "ok,"})
    EXPECT_FALSE(ParseDialogPolicy(bad)) << bad;
}

TEST_F(UnattendedDialogsTest, EachBoxGetsTheAnswerOfItsRule) {
  auto rules = ParseDialogPolicy("ok,断开=cancel");
  ASSERT_TRUE(rules);
  UnattendedDialogs policy(engine, *rules);
  auto lost = MessageBox::Show("提示", "网络断开", "重试", "退出");
  // Shown while the first is still open, this gets a box of its own; no rule matches, so the
  // default ok applies.
  auto size = MessageBox::Show("提示", "需要下载 5KB", "确定", "退出");
  Frame();
  EXPECT_FALSE(lost->visible());
  EXPECT_FALSE(lost->isOk);
  EXPECT_TRUE(size->isOk);
}

TEST(RetryDelayTest, DoublesFromHalfASecondUpToThirtySeconds) {
  const std::pair<int, double> cases[] = {{0, 0},  {1, 0.5}, {2, 1},  {3, 2},
                                          {6, 16}, {7, 30},  {8, 30}, {100, 30}};
  for (auto [retry, seconds] : cases) EXPECT_DOUBLE_EQ(RetryDelaySeconds(retry), seconds) << retry;
}

// A box that comes back with the same text after each answer, like the failure dialog of a
// server that is down.
struct RetryLoop {
  int answers = 0;
  void Show() {
    auto box = MessageBox::Show("提示", "连接失败", "重试", "退出");
    box->onComplete.push_back([this](MessageBox::EventId) {
      ++answers;
      Show();
    });
  }
};

TEST_F(UnattendedDialogsTest, RetriesOfTheSameBoxWaitLongerEachTime) {
  UnattendedDialogs policy(engine, DialogAnswer::Ok);
  RetryLoop loop;
  loop.Show();
  Frame(0.01);
  EXPECT_EQ(loop.answers, 1);  // the first showing is answered at once
  // Then 0.5 s, 1 s, 2 s: run 0.1 s frames and note when each answer came.
  std::vector<int> answeredAtFrame;
  for (int frame = 1; frame <= 40; ++frame) {
    const int before = loop.answers;
    Frame(0.1);
    if (loop.answers > before) answeredAtFrame.push_back(frame);
  }
  ASSERT_GE(answeredAtFrame.size(), 3u);
  EXPECT_NEAR(answeredAtFrame[0], 6, 1);
  EXPECT_NEAR(answeredAtFrame[1] - answeredAtFrame[0], 11, 1);
  EXPECT_NEAR(answeredAtFrame[2] - answeredAtFrame[1], 21, 1);
  MessageBox::CloseAll();
}

TEST_F(UnattendedDialogsTest, PastMaxRetriesTheBoxIsLeftAndGiveUpIsCalledOnce) {
  std::vector<std::string> gaveUp;
  UnattendedDialogs policy(
      engine, DialogAnswer::Ok,
      {.maxRetries = 2, .giveUp = [&](const std::string& box) { gaveUp.push_back(box); }});
  RetryLoop loop;
  loop.Show();
  for (int i = 0; i < 200; ++i) Frame(0.1);
  EXPECT_EQ(loop.answers, 3);  // the first answer and two retries
  EXPECT_EQ(gaveUp, std::vector<std::string>{"提示: 连接失败"});
  // Other texts are still answered at once.
  auto other = MessageBox::Show("提示", "另一个", "", "");
  Frame(0.01);
  EXPECT_FALSE(other->visible());
  MessageBox::CloseAll();
}

}  // namespace
}  // namespace hearth
