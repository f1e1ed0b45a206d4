/*
 * Tests for access codes and invitations. Generated codes are checked for length, normalised form
 * and uniqueness, and typed codes for trimming, case folding and refusal. Display grouping and
 * relay id shape are also covered. Invitation tokens must be fresh hex, invitation text must
 * round-trip through ReadInvitation, and each kind of malformed text must be refused with its own
 * message.
 */
#include "net/access_code.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "net/invitation.h"
#include "net/relay_protocol.h"
#include "support/errors.h"
#include "support/full_match.h"

namespace solvanexus {
namespace {

using testing::FullyMatches;
using testing::Throws;

// Over 500 draws, the distinct characters seen must number exactly kAccessCodeAlphabet.size(), and
// no two codes may repeat.
TEST(AccessCodeTest, GeneratedCodesUseTheWholeAlphabet) {
  std::set<char> seen;
  std::set<std::string> codes;
  for (int i = 0; i < 500; ++i) {
    const std::string code = GenerateAccessCode();
    ASSERT_EQ(code.size(), 8u);
    // A generated code must already be in normalised form, so normalising it changes nothing.
    EXPECT_EQ(NormaliseCode(code), code);
    seen.insert(code.begin(), code.end());
    codes.insert(code);
  }
  EXPECT_EQ(seen.size(), kAccessCodeAlphabet.size());
  EXPECT_EQ(codes.size(), 500u);
}

// Surrounding whitespace (space, tab, CR, LF, VT, FF) is trimmed and letters are upper-cased. An
// inner space, seven or nine characters, O, I, 0, 1, empty or blank input and a non-ASCII byte are
// all refused.
TEST(AccessCodeTest, Normalise) {
  const struct {
    const char* typed;
    const char* code;  // Null: refused.
  } cases[] = {
      {"9876KLMN", "9876KLMN"},
      {" 9876klmn ", "9876KLMN"},
      {"\t\r\n\v\f9876kLmN\n", "9876KLMN"},
      {"9876 KLMN", nullptr},
      {"9876KLM", nullptr},
      {"9876KLMNP", nullptr},
      {"9876KLMO", nullptr},
      {"9876KLMI", nullptr},
      {"9876KLM0", nullptr},
      {"9876KLM1", nullptr},
      {"", nullptr},
      {"        ", nullptr},
      {"9876KLM\xc3\xa9", nullptr},
  };
  for (const auto& c : cases) {
    if (c.code) {
      EXPECT_EQ(NormaliseCode(c.typed), c.code) << c.typed;
    } else {
      // Every refusal carries the same message as a failed peer authentication, so the caller
      // cannot tell a mistyped code from a rejected peer.
      EXPECT_THAT([&] { NormaliseCode(c.typed); },
                  Throws("Wrong access code or peer authentication failed"))
          << c.typed;
    }
  }
}

// Characters are split into groups of four joined by single spaces, with a shorter last group and
// no trailing space; "ABCDE" gives "ABCD E", while four or fewer characters come back unchanged.
TEST(AccessCodeTest, GroupForDisplay) {
  EXPECT_EQ(GroupForDisplay("ABCDEF123456"), "ABCD EF12 3456");
  EXPECT_EQ(GroupForDisplay("9876KLMN"), "9876 KLMN");
  EXPECT_EQ(GroupForDisplay("ABCDE"), "ABCD E");
  EXPECT_EQ(GroupForDisplay("ABCD"), "ABCD");
  EXPECT_EQ(GroupForDisplay(""), "");
}

// A relay id is exactly twelve uppercase hex digits; lowercase, eleven or thirteen characters, the
// letter G and spaces are refused.
TEST(AccessCodeTest, RelayIds) {
  EXPECT_TRUE(lan::IsRelayId("ABCDEF123456"));
  EXPECT_TRUE(lan::IsRelayId("000000000000"));
  for (const char* id : {"abcdef123456", "ABCDEF12345", "ABCDEF1234567",
                         "ABCDEG123456", "G1234567890A", "ABCD EF12 345"}) {
    EXPECT_FALSE(lan::IsRelayId(id)) << id;
  }
}

TEST(InvitationTest, TokensAreFreshHex) {
  const std::string token = NewInvitationToken();
  // The token is 64 lowercase hex digits, and a second call yields a different one.
  EXPECT_THAT(token, FullyMatches("[0-9a-f]{64}"));
  EXPECT_NE(token, NewInvitationToken());
}

TEST(InvitationTest, WriteThenRead) {
  const std::string fingerprint(64, 'a');
  const std::string token = NewInvitationToken();
  const std::string text = WriteInvitation("192.168.1.20", fingerprint, token);
  // The text is four LF-terminated lines: the version tag, the address, the fingerprint and the
  // token.
  EXPECT_EQ(text, "SOLVANEXUS-NATIVE-1\n192.168.1.20\n" + fingerprint + "\n" +
                      token + "\n");
  const Invitation invitation = ReadInvitation(text);
  EXPECT_EQ(invitation.address, "192.168.1.20");
  EXPECT_EQ(invitation.fingerprint, fingerprint);
  EXPECT_EQ(invitation.token, token);
  // A missing final line feed is tolerated.
  EXPECT_EQ(ReadInvitation(text.substr(0, text.size() - 1)).token, token);
}

// The text padded with LFs to exactly 257 bytes is too large before any parsing. CRLF endings, a
// public or named host, an uppercase fingerprint, a 63-digit token, another version, a missing
// token line and empty text are invalid. Anything after the final LF is unexpected data.
TEST(InvitationTest, RejectsMalformedText) {
  const std::string hex(64, 'f');
  const std::string good = WriteInvitation("10.0.0.7", hex, hex);
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {good + std::string(257 - good.size(), '\n'), "Invitation too large"},
      {"SOLVANEXUS-NATIVE-1\r\n10.0.0.7\r\n" + hex + "\r\n" + hex + "\r\n",
       "Invalid invitation"},
      {WriteInvitation("8.8.8.8", hex, hex), "Invalid invitation"},
      {WriteInvitation("host.lan", hex, hex), "Invalid invitation"},
      {WriteInvitation("10.0.0.7", std::string(64, 'F'), hex),
       "Invalid invitation"},
      {WriteInvitation("10.0.0.7", hex, hex.substr(1)), "Invalid invitation"},
      {"SOLVANEXUS-NATIVE-2" + good.substr(19), "Invalid invitation"},
      {"SOLVANEXUS-NATIVE-1\n10.0.0.7\n" + hex + "\n", "Invalid invitation"},
      {"", "Invalid invitation"},
      {good + "\n", "Unexpected invitation data"},
      {good + "x", "Unexpected invitation data"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { ReadInvitation(c.text); }, Throws(c.message)) << c.text;
  }
}

}  // namespace
}  // namespace solvanexus
