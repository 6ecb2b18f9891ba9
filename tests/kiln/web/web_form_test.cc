/*
 * Checks percent-encoding of single strings and the joining of form fields into one body, against
 * exact expected output.
 */
#include "kiln/web/web_form.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

TEST(UrlEncode, KeepsUnreservedAndEscapesEverythingElse) {
  struct Case {
    std::string in, out;
  };
  // The case with a zero byte passes its length, because a plain literal would end there.
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"a+b&c=d", "a%2Bb%26c%3Dd"},
      {"100%", "100%25"},
      {"\xE4\xB8\xAD", "%E4%B8%AD"},
      {std::string("\0\n", 2), "%00%0A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

TEST(WebForm, EncodesFieldsInInsertionOrder) {
  WebForm form;
  form.AddField("zeta", "1");
  form.AddField("alpha", "x y");
  // A repeated name adds a second field and leaves the first unchanged.
  form.AddField("zeta", "2");
  form.AddField("empty", "");
  EXPECT_EQ(form.Encode(), "zeta=1&alpha=x%20y&zeta=2&empty=");
}

}  // namespace
}  // namespace kiln
