/*
 * Drives the automatic answering of message boxes on a manual clock. Option text is parsed into a
 * default answer plus ordered rules, a policy object is built on the engine, and an open box is
 * answered when a frame is stepped. The outcome is read from the box, its completion calls and the
 * captured log lines. The policy object must stay alive while the frames run.
 */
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

}  // namespace
}  // namespace hearth
