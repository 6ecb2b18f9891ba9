#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiln/core/engine.h"
#include "kiln/ui/default_font.h"
#include "kiln/ui/ui.h"

// Sliders and input fields driven by injected touches, keys and text through the real event
// system and ray cast.
namespace kiln {
namespace {

class WidgetTest : public ::testing::Test {
 protected:
  WidgetTest() {
    engine.screen() = {800, 600};
    canvas = engine.CreateGameObject<RectTransform>("Canvas")->AddComponent<Canvas>();
    system = engine.CreateGameObject("EventSystem")->AddComponent<EventSystem>();
  }

  // A node with its lower-left corner at `at` of its parent's lower-left corner.
  RectTransform* Node(Transform* parent, Vector2 at, Vector2 size, const char* name) {
    auto* go = engine.CreateGameObject<RectTransform>(name);
    auto* rt = dynamic_cast<RectTransform*>(go->transform());
    rt->SetParent(parent, false);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(at);
    return rt;
  }
  // Stretched over its parent, less `inset` on every side.
  RectTransform* Fill(Transform* parent, float inset, const char* name) {
    auto* go = engine.CreateGameObject<RectTransform>(name);
    auto* rt = dynamic_cast<RectTransform*>(go->transform());
    rt->SetParent(parent, false);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetSizeDelta({-2 * inset, -2 * inset});
    rt->SetAnchoredPosition({0, 0});
    return rt;
  }

  // A 200 × 20 slider at (100, 100): background, a fill area with its fill, a handle area
  // with a 20 px handle, as a prefab lays one out.
  Slider* MakeSlider() {
    RectTransform* root = Node(canvas->transform(), {100, 100}, {200, 20}, "Slider");
    root->gameObject()->AddComponent<Image>();
    RectTransform* fillArea = Fill(root, 0, "Fill Area");
    RectTransform* fill = Fill(fillArea, 0, "Fill");
    fill->gameObject()->AddComponent<Image>();
    RectTransform* handleArea = Fill(root, 0, "Handle Slide Area");
    RectTransform* handle = Fill(handleArea, 0, "Handle");
    handle->SetSizeDelta({20, 0});
    handle->gameObject()->AddComponent<Image>();
    auto* slider = root->gameObject()->AddComponent<Slider>();
    slider->SetFillRect(fill);
    slider->SetHandleRect(handle);
    return slider;
  }

  void Tap(Vector2 at) {
    input.BeginTouch(0, at);
    engine.Step();
    input.EndTouch(0);
    engine.Step();
  }
  void Type(std::string_view text) {
    input.TypeText(text);
    engine.Step();
  }
  // A key pressed for one frame, then a frame without it.
  void Key(KeyCode key) {
    input.TapKey(key);
    engine.Step();
    engine.Step();
  }

  ManualClock clock;
  ScriptedInput input;
  Engine engine{{.clock = &clock, .input = &input, .logToStderr = false}};
  Canvas* canvas;
  EventSystem* system;
};

TEST_F(WidgetTest, SliderValuesClampRoundAndPlaceFillAndHandle) {
  Slider* s = MakeSlider();
  std::vector<float> changes;
  s->onValueChanged.AddListener([&](const float& v) { changes.push_back(v); });
  s->SetMaxValue(20);
  s->SetMinValue(10);
  EXPECT_EQ(s->value(), 10);  // the old value 0 clamps into the new range
  s->SetValue(12.5f);
  EXPECT_FLOAT_EQ(s->normalizedValue(), 0.25f);
  EXPECT_FLOAT_EQ(s->fillRect()->anchorMax().x, 0.25f);
  EXPECT_FLOAT_EQ(s->handleRect()->anchorMin().x, 0.25f);
  EXPECT_FLOAT_EQ(s->handleRect()->GetWorldCorners()[0].x, 100 + 50 - 10);
  s->SetWholeNumbers(true);
  EXPECT_EQ(s->value(), 13);  // rounded half away from zero
  s->SetValue(99);
  EXPECT_EQ(s->value(), 20);
  s->SetValue(20);  // unchanged: no notification
  s->SetValueWithoutNotify(11);
  EXPECT_EQ(s->value(), 11);
  EXPECT_EQ(changes, (std::vector<float>{10, 12.5f, 13, 20}));

  // Reversed and vertical directions count from the other side / along y.
  s->SetDirection(Slider::Direction::RightToLeft);
  EXPECT_FLOAT_EQ(s->fillRect()->anchorMin().x, 0.9f);
  EXPECT_FLOAT_EQ(s->fillRect()->anchorMax().x, 1);
  s->SetDirection(Slider::Direction::BottomToTop);
  EXPECT_FLOAT_EQ(s->fillRect()->anchorMax().y, 0.1f);
  EXPECT_FLOAT_EQ(s->fillRect()->anchorMax().x, 1);
  // A filled image shows the value by its fill amount instead.
  s->fillRect()->gameObject()->GetComponent<Image>()->SetType(Image::Type::Filled);
  s->SetValue(15);
  EXPECT_FLOAT_EQ(s->fillRect()->gameObject()->GetComponent<Image>()->fillAmount(), 0.5f);
  EXPECT_EQ(s->fillRect()->gameObject()->GetComponent<Image>()->fillMethod(),
            Image::FillMethod::Vertical);
}

TEST_F(WidgetTest, SliderFollowsPressesAndDragsThroughTheEventSystem) {
  Slider* s = MakeSlider();
  std::vector<float> changes;
  s->onValueChanged.AddListener([&](const float& v) { changes.push_back(v); });

  Tap({150, 110});  // a quarter along the track
  EXPECT_FLOAT_EQ(s->value(), 0.25f);
  EXPECT_EQ(system->currentSelectedGameObject(), s->gameObject());

  // Grabbing the handle 4 px right of its centre moves nothing; the drag keeps the offset and
  // follows from the first pixel (no threshold); past the end it stays at the end.
  input.BeginTouch(0, {154, 110});
  engine.Step();
  EXPECT_FLOAT_EQ(s->value(), 0.25f);
  input.MoveTouch(0, {158, 110});
  engine.Step();
  EXPECT_NEAR(s->value(), 0.27f, 1e-5);
  input.MoveTouch(0, {400, 300});
  engine.Step();
  EXPECT_FLOAT_EQ(s->value(), 1);
  input.EndTouch(0);
  engine.Step();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_NEAR(changes[1], 0.27f, 1e-5);

  // Arrow keys step a selected slider; a slider that is not interactable takes nothing.
  Key(KeyCode::LeftArrow);
  EXPECT_FLOAT_EQ(s->value(), 0.9f);
  s->SetInteractable(false);
  Tap({110, 110});
  Key(KeyCode::LeftArrow);
  EXPECT_FLOAT_EQ(s->value(), 0.9f);
}

class InputFieldTest : public WidgetTest {
 protected:
  // The default font (with its CJK fallback) loads once for the suite.
  static void SetUpTestSuite() {
    std::string error;
    font = LoadDefaultUiFont(error);
  }
  static void TearDownTestSuite() { font.reset(); }

  InputFieldTest() {
    root = Node(canvas->transform(), {100, 100}, {300, 40}, "InputField");
    root->gameObject()->AddComponent<Image>();
    RectTransform* textRect = Fill(root, 5, "Text");
    label = textRect->gameObject()->AddComponent<Text>();
    label->SetFont(font);
    label->SetFontSize(20);
    label->SetAlignment(TextAnchor::MiddleLeft);
    label->SetRaycastTarget(false);
    hint = Fill(root, 5, "Placeholder")->gameObject()->AddComponent<Text>();
    hint->SetText("Enter name…");
    field = root->gameObject()->AddComponent<InputField>();
    field->SetTextComponent(label);
    field->SetPlaceholder(hint);
    field->onValueChanged.AddListener([&](const std::string& t) { values.push_back(t); });
    field->onEndEdit.AddListener([&](const std::string& t) { ends.push_back(t); });
  }
  // The screen x of the boundary before character `index` of the label.
  float BoundaryX(int index) {
    const TextGenerator layout = label->Generate();
    for (const GlyphQuad& q : layout.quads())
      if (q.charIdx == index) return q.rect.xMin() + label->transform()->position().x;
    return layout.quads().back().rect.xMax() + label->transform()->position().x;
  }

  static inline std::shared_ptr<Font> font;
  RectTransform* root;
  Text* label;
  Text* hint;
  InputField* field;
  std::vector<std::string> values, ends;
};

TEST_F(InputFieldTest, TypedTextEditsAtTheCaretAndReturnEndsTheEdit) {
  ASSERT_TRUE(font);
  Type("ignored");  // not focused: typing goes nowhere
  EXPECT_EQ(field->text(), "");
  EXPECT_TRUE(hint->enabled());

  Tap({250, 120});
  ASSERT_TRUE(field->isFocused());
  Type("héllo");
  EXPECT_EQ(field->text(), "héllo");
  EXPECT_EQ(label->text(), "héllo");
  EXPECT_FALSE(hint->enabled());
  EXPECT_EQ(field->caretPosition(), 5);
  Key(KeyCode::LeftArrow);
  Key(KeyCode::LeftArrow);
  Type("\b\bX");  // two backspaces before the caret, then a letter
  EXPECT_EQ(field->text(), "hXlo");
  Key(KeyCode::Home);
  Key(KeyCode::Delete);
  EXPECT_EQ(field->text(), "Xlo");
  Transform* caret = label->transform()->Find("Caret");
  ASSERT_TRUE(caret);
  EXPECT_TRUE(caret->gameObject()->activeSelf());
  Type("\n");
  EXPECT_FALSE(field->isFocused());
  EXPECT_FALSE(caret->gameObject()->activeSelf());
  EXPECT_EQ(values, (std::vector<std::string>{"h", "hé", "hél", "héll", "héllo", "hélo", "hlo",
                                              "hXlo", "Xlo"}));
  EXPECT_EQ(ends, std::vector<std::string>{"Xlo"});

  // Escape ends an edit with the text it began with; a press elsewhere ends it as it is.
  Tap({250, 120});
  Type("123");
  Key(KeyCode::Escape);
  EXPECT_EQ(field->text(), "Xlo");
  Tap({250, 120});
  Type("!");
  Tap({600, 500});
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ends, (std::vector<std::string>{"Xlo", "Xlo", "Xlo!"}));
}

TEST_F(InputFieldTest, PressesPlaceTheCaretAndDragsSelect) {
  ASSERT_TRUE(font);
  field->SetText("abcdef");
  Tap({BoundaryX(2) + 1, 120});  // just right of the boundary before "c"
  EXPECT_EQ(field->caretPosition(), 2);
  EXPECT_EQ(field->selectedText(), "");

  system->SetPixelDragThreshold(0);
  input.BeginTouch(0, {BoundaryX(1) - 1, 120});
  engine.Step();
  input.MoveTouch(0, {BoundaryX(4) + 2, 120});
  engine.Step();
  input.EndTouch(0);
  engine.Step();
  EXPECT_EQ(field->selectedText(), "bcd");
  Transform* selection = label->transform()->Find("Selection");
  ASSERT_TRUE(selection);
  EXPECT_TRUE(selection->gameObject()->activeSelf());
  const auto corners = dynamic_cast<RectTransform*>(selection)->GetWorldCorners();
  EXPECT_NEAR(corners[0].x, BoundaryX(1), 0.01);
  EXPECT_NEAR(corners[2].x, BoundaryX(4), 0.01);
  Type("Z");  // typing replaces the selection
  EXPECT_EQ(field->text(), "aZef");

  Key(KeyCode::End);
  input.HoldKey(KeyCode::LeftShift);
  Key(KeyCode::LeftArrow);
  Key(KeyCode::LeftArrow);
  input.ReleaseKey(KeyCode::LeftShift);
  EXPECT_EQ(field->selectedText(), "ef");
  Type("\b");
  EXPECT_EQ(field->text(), "aZ");
}

TEST_F(InputFieldTest, ContentTypesAndTheCharacterLimitFilterInput) {
  ASSERT_TRUE(font);
  struct Case {
    InputField::ContentType type;
    int limit;
    const char* typed;
    const char* text;
    const char* shown;
  } cases[] = {
      {InputField::ContentType::Standard, 0, "a b-1.5", "a b-1.5", "a b-1.5"},
      {InputField::ContentType::Standard, 3, "abcdef", "abc", "abc"},
      {InputField::ContentType::IntegerNumber, 0, "-12-3.4a", "-1234", "-1234"},
      {InputField::ContentType::DecimalNumber, 0, "1.2.3-x", "1.23", "1.23"},
      {InputField::ContentType::DecimalNumber, 0, "-.5", "-.5", "-.5"},
      {InputField::ContentType::Alphanumeric, 0, "ab_c 9é!", "abc9", "abc9"},
      {InputField::ContentType::Password, 0, "sécret", "sécret", "******"},
      {InputField::ContentType::Password, 4, "sécret", "sécr", "****"},
  };
  for (const Case& c : cases) {
    field->SetText("");
    field->SetContentType(c.type);
    field->SetCharacterLimit(c.limit);
    Tap({250, 120});
    Type(c.typed);
    EXPECT_EQ(field->text(), c.text) << c.typed;
    EXPECT_EQ(label->text(), c.shown) << c.typed;
    Type("\n");
  }
  // SetText filters the same way.
  field->SetContentType(InputField::ContentType::IntegerNumber);
  field->SetCharacterLimit(3);
  field->SetText("x12345");
  EXPECT_EQ(field->text(), "123");
  // A field that is not interactable does not take the focus.
  field->SetInteractable(false);
  Tap({250, 120});
  EXPECT_FALSE(field->isFocused());
}

}  // namespace
}  // namespace kiln
