#include <gtest/gtest.h>

#include "golden_image.h"
#include "kiln/ui/ui_draw_fixture.h"

// A slider and input fields drawn headless and compared with a committed reference.
namespace kiln {
namespace {

const std::filesystem::path kGolden = KILN_UI_GOLDEN_DIR;

class WidgetsGoldenTest : public test::UiDrawTest {
 protected:
  // A node stretched over its parent less `inset` on every side.
  GameObject* Stretched(const std::string& name, Component* parent, float inset) {
    GameObject* go = Node(name, parent, {0, 0}, {0, 0});
    auto* rt = dynamic_cast<RectTransform*>(go->transform());
    rt->SetAnchorMax({1, 1});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetSizeDelta({-2 * inset, -2 * inset});
    rt->SetAnchoredPosition({0, 0});
    return go;
  }
  InputField* Field(Vector2 at, const char* placeholder) {
    GameObject* root = Node("field", canvas, at, {150, 26});
    root->AddComponent<Image>()->SetColor({0.95f, 0.95f, 0.95f, 1});
    auto* label = Stretched("Text", root->transform(), 4)->AddComponent<Text>();
    label->SetFont(font);
    label->SetFontSize(14);
    label->SetAlignment(TextAnchor::MiddleLeft);
    label->SetColor({0.1f, 0.1f, 0.1f, 1});
    auto* hint = Stretched("Placeholder", root->transform(), 4)->AddComponent<Text>();
    hint->SetFont(font);
    hint->SetFontSize(14);
    hint->SetAlignment(TextAnchor::MiddleLeft);
    hint->SetColor({0.5f, 0.5f, 0.5f, 1});
    hint->SetText(placeholder);
    auto* field = root->AddComponent<InputField>();
    field->SetTextComponent(label);
    field->SetPlaceholder(hint);
    return field;
  }
};

TEST_F(WidgetsGoldenTest, SliderAndInputFieldsMatchTheReference) {
  ASSERT_NO_FATAL_FAILURE(Start(160, 120));
  AddImage(canvas, {0, 0}, {160, 120}, {0.2f, 0.25f, 0.3f, 1});

  // A slider at 60 %: grey track, blue fill, white handle.
  GameObject* slider = Node("slider", canvas, {10, 96}, {140, 12});
  slider->AddComponent<Image>()->SetColor({0.6f, 0.6f, 0.6f, 1});
  GameObject* fillArea = Stretched("Fill Area", slider->transform(), 0);
  GameObject* fill = Stretched("Fill", fillArea->transform(), 0);
  fill->AddComponent<Image>()->SetColor({0.2f, 0.5f, 1, 1});
  GameObject* handleArea = Stretched("Handle Slide Area", slider->transform(), 0);
  GameObject* handle = Stretched("Handle", handleArea->transform(), 0);
  handle->AddComponent<Image>()->SetColor(Color::white());
  auto* s = slider->AddComponent<Slider>();
  s->SetFillRect(dynamic_cast<RectTransform*>(fill->transform()));
  s->SetHandleRect(dynamic_cast<RectTransform*>(handle->transform()));
  dynamic_cast<RectTransform*>(handle->transform())->SetSizeDelta({10, 6});
  s->SetValue(0.6f);

  // A field being edited with "Hello 世界" and its caret at the end; one with a selection in a
  // password; an empty one showing its placeholder.
  InputField* editing = Field({5, 62}, "");
  editing->SetText("Hello 世界");
  editing->SetCaretBlinkRate(0);
  editing->ActivateInputField();
  editing->SetCaretPosition(8);
  editing->SetSelectionAnchorPosition(8);
  InputField* password = Field({5, 32}, "");
  password->SetContentType(InputField::ContentType::Password);
  password->SetText("secret");
  password->ActivateInputField();
  password->SetSelectionAnchorPosition(1);
  password->SetCaretPosition(4);
  Field({5, 2}, "Name");
  Frame();

  golden::ExpectMatches(golden::Read(*renderer), kGolden / "slider_input_field.png", 8, 6);
  // Spot checks that do not depend on the reference (y from the top).
  EXPECT_EQ(Pixel(20, 18), 0x3380ffff);   // the fill left of the value
  EXPECT_EQ(Pixel(140, 18), 0x999999ff);  // the track right of it
  EXPECT_EQ(Pixel(94, 18), 0xffffffff);   // the handle at 60 %
}

}  // namespace
}  // namespace kiln
