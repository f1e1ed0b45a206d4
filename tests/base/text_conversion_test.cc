/*
 * Checks that Utf16ToUtf8 and Utf8ToUtf16 round-trip mixed-script text, including a character
 * outside the 16-bit range, and that malformed input in either direction throws
 * TextConversionError with one shared message.
 */
#include "base/text_conversion.h"

#include <gtest/gtest.h>

namespace solvanexus {
namespace {

// Fails the test if convert returns normally; an exception of another type is not caught here and
// fails the test as uncaught.
void ExpectRejected(auto convert, const auto& input) {
  try {
    convert(input);
    ADD_FAILURE() << "accepted invalid input";
  } catch (const TextConversionError& e) {
    EXPECT_STREQ(e.what(), "Invalid UTF-8 or UTF-16 text");
  }
}

TEST(TextConversionTest, RoundTripsMixedScripts) {
  const std::u16string text = u"Клуб 中文 +&= 😀";
  const std::string utf8 = Utf16ToUtf8(text);
  EXPECT_EQ(utf8, "Клуб 中文 +&= 😀");
  EXPECT_EQ(Utf8ToUtf16(utf8), text);
  // Empty input converts to empty output in both directions instead of throwing.
  EXPECT_EQ(Utf8ToUtf16(""), u"");
  EXPECT_EQ(Utf16ToUtf8(u""), "");
}

TEST(TextConversionTest, RejectsInvalidUtf8) {
  const char* cases[] = {
      "\xFF",              // never valid
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "ab\xD0",            // truncated
      "\xD0\x41",          // bad continuation
      "\x80",              // lone continuation
  };
  for (const char* input : cases) {
    ExpectRejected([](std::string_view s) { return Utf8ToUtf16(s); },
                   std::string_view(input));
  }
}

TEST(TextConversionTest, RejectsUnpairedSurrogates) {
  // 0xD800 is a high surrogate and 0xDC00 a low one, so the cases are a lone high surrogate, a low
  // surrogate with no high one before it, and a high surrogate followed by an ordinary unit.
  const std::u16string cases[] = {std::u16string{0xD800},
                                  std::u16string{u'a', 0xDC00},
                                  std::u16string{0xD800, u'a'}};
  for (const auto& input : cases) {
    ExpectRejected([](std::u16string_view s) { return Utf16ToUtf8(s); }, input);
  }
}

}  // namespace
}  // namespace solvanexus
