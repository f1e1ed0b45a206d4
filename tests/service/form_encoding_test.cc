/*
 * Tests the form codec used by the account client: FormEncode percent-encodes everything except
 * unreserved bytes, and ParseFormBody and FormDecodeComponent accept only well-formed, valid UTF-8
 * bodies under a size cap. Every rejection is expected to be a runtime_error carrying the account
 * client's generic message.
 */
#include "service/form_encoding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/text_conversion.h"

namespace solvanexus {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(FormEncodeTest, CopiesOnlyUnreservedBytes) {
  EXPECT_EQ(FormEncode("Az09-._"), "Az09-._");
  // A space becomes %20 rather than "+", and "~" is encoded too, with uppercase hex digits.
  EXPECT_EQ(FormEncode(" ~+&=%"), "%20%7E%2B%26%3D%25");
  EXPECT_EQ(FormEncode(std::string("\x00\xff", 2)), "%00%FF");
  EXPECT_EQ(FormEncode(""), "");
}

TEST(FormEncodeTest, ClubNameSurvivesTheRoundTrip) {
  const std::u16string club = u"Клуб 电竞 +&= один 😀!";
  // There are 20 UTF-16 units because the emoji takes a surrogate pair.
  ASSERT_EQ(club.size(), 20u);
  const std::string utf8 = Utf16ToUtf8(club);
  EXPECT_EQ(Utf8ToUtf16(utf8), club);
  const FormFields fields = ParseFormBody("club=" + FormEncode(utf8));
  EXPECT_THAT(fields, ElementsAre(Pair("club", utf8)));
}

TEST(ParseFormBodyTest, AcceptedBodies) {
  const struct {
    const char* body;
    FormFields fields;
  } cases[] = {
      {"", {}},
      {"x=1&", {{"x", "1"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"empty=", {{"empty", ""}}},
      {"b=2&a=1", {{"a", "1"}, {"b", "2"}}},
      {"t=%e2%82%ac%E2%82%AC", {{"t", "€€"}}},
      {"x=%41%2b", {{"x", "A+"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseFormBody(c.body), c.fields) << c.body;
  }
}

TEST(ParseFormBodyTest, RejectedBodies) {
  const std::string cases[] = {
      "x=%GG",    "x=%00",       "x=%FF", "x=1&x=2",  "x=%",
      "x=%4",     "missing",     "=x",    "a=1&&b=2", "&",
      "x=%C0%80", "x=%ED%A0%80", "x=1&y", "%00=1",    "x=\xff",
  };
  for (const std::string& body : cases) {
    EXPECT_THROW(
        {
          try {
            ParseFormBody(body);
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Account HTTPS request failed");
            // Rethrown so that EXPECT_THROW still sees the exception after the message has been
            // checked.
            throw;
          }
        },
        std::runtime_error)
        << body;
  }
}

TEST(ParseFormBodyTest, SizeCap) {
  // A body of exactly kMaxFormBody bytes parses; one more byte throws.
  const std::string at_cap = "x=" + std::string(kMaxFormBody - 2, 'a');
  EXPECT_EQ(ParseFormBody(at_cap).at("x").size(), kMaxFormBody - 2);
  EXPECT_THROW(ParseFormBody(at_cap + "a"), std::runtime_error);
}

TEST(FormDecodeComponentTest, DecodesAndChecks) {
  EXPECT_EQ(FormDecodeComponent("a+b%20c"), "a b c");
  EXPECT_EQ(FormDecodeComponent(""), "");
  EXPECT_THROW(FormDecodeComponent("%0"), std::runtime_error);
  EXPECT_THROW(FormDecodeComponent("%zz"), std::runtime_error);
}

}  // namespace
}  // namespace solvanexus
