/*
 * Tests ParseJson at its nesting limit and on malformed text. Refusals are checked by message, by
 * byte offset and by what they leave in the caller's document.
 */
#include "kiln/core/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace kiln {
namespace {

// Builds only the brackets, such as "[[[]]]" for three levels.
std::string Nested(int levels, char open = '[', char close = ']') {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(ParseJson, AcceptsUpToTheLimitAndRefusesTheBracketBeyondIt) {
  struct Case {
    std::string text;
    int maxDepth;
    bool ok;
    std::size_t offset;  // of a refusal: the bracket that went too deep
  };
  std::string objects;
  // Each opening piece is five characters long, so the fifth brace sits at offset 20; that is the
  // one a limit of 4 refuses. Arrays and objects count towards the same limit: in the mixed case
  // the third opening bracket is at offset 6.
  for (int i = 0; i < 5; ++i) objects += "{\"a\":";
  objects += "1}}}}}";
  const Case cases[] = {
      {Nested(kJsonMaxDepth), kJsonMaxDepth, true, 0},
      {Nested(kJsonMaxDepth + 1), kJsonMaxDepth, false, kJsonMaxDepth},
      {objects, 5, true, 0},
      {objects, 4, false, 4 * 5},
      {"[{\"a\":[1]}]", 2, false, 6},
      // The attack: 600 KB of opening brackets, which the recursive parser could not survive.
      {std::string(600 * 1024, '['), kJsonMaxDepth, false, kJsonMaxDepth},
  };
  for (const Case& c : cases) {
    rapidjson::Document doc;
    auto error = ParseJson(c.text, doc, c.maxDepth);
    // Keeps failure messages short, as one input is 600 KB long.
    const std::string head = c.text.substr(0, 40);
    if (c.ok) {
      // The streamed part is evaluated only when the check fails, so error is dereferenced only
      // when it holds a value.
      EXPECT_FALSE(error) << head << ": " << error->Text();
      EXPECT_FALSE(doc.IsNull()) << head;
      continue;
    }
    ASSERT_TRUE(error) << head;
    EXPECT_EQ(error->message, "nesting too deep") << head;
    EXPECT_EQ(error->offset, c.offset) << head;
    EXPECT_TRUE(doc.IsNull()) << head;
  }
}

TEST(ParseJson, SyntaxErrorsSayWhereAndLeaveTheDocumentAsItWas) {
  rapidjson::Document doc;
  // The last number is the largest unsigned 64-bit value, which a double could not hold exactly.
  ASSERT_FALSE(ParseJson(R"({"keep":[1,2.5,"x",true,null,-7,18446744073709551615]})", doc));
  ASSERT_TRUE(doc["keep"].IsArray());
  EXPECT_EQ(doc["keep"][1].GetDouble(), 2.5);
  EXPECT_EQ(doc["keep"][6].GetUint64(), 18446744073709551615ULL);

  auto error = ParseJson(R"({"a": [1, 2,]})", doc);
  ASSERT_TRUE(error);
  // Offset 12 is the closing bracket, found where a value should follow the comma.
  EXPECT_EQ(error->Text(), "Invalid value. (offset 12)");
  EXPECT_TRUE(doc.HasMember("keep"));

  error = ParseJson("", doc);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Text(), "The document is empty. (offset 0)");
}

}  // namespace
}  // namespace kiln
