/*
 * Checks request-line parsing and ID generation. ParseRequest reads only the first line of what
 * was received and reports its kind, its size including the newline and, for a join, the ID. NewId
 * and IdReply are checked for format, uniqueness and the reply text.
 */
#include "relay/relay_protocol.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace solvanexus::relay {
namespace {

TEST(RelayProtocolTest, ParsesTheFirstLineOnly) {
  struct Case {
    std::string received;
    RequestKind kind;
    std::size_t line_size;
    std::string id;
  };
  // 63 characters plus a newline is the longest line still parsed (line_size 64). A 64th character
  // before any newline gives kTooLong whether or not a newline follows.
  const std::string long_line(63, 'x');
  const Case cases[] = {
      {"", RequestKind::kIncomplete, 0, ""},
      {"SX1 H", RequestKind::kIncomplete, 0, ""},
      {"SX1 H\n", RequestKind::kHost, 6, ""},
      {"SX1 H\n\x16\x03\x01 more", RequestKind::kHost, 6, ""},
      {"SX1 J 0123456789AB\n", RequestKind::kJoin, 19, "0123456789AB"},
      {"SX1 J FEDCBA987654\nSX1 H\n", RequestKind::kJoin, 19, "FEDCBA987654"},
      {"SX1 J 0123456789Ab\n", RequestKind::kInvalid, 19, ""},
      {"SX1 J 0123456789A\n", RequestKind::kInvalid, 18, ""},
      {"SX1 J 0123456789ABC\n", RequestKind::kInvalid, 20, ""},
      {"SX1 J 0123456789AG\n", RequestKind::kInvalid, 19, ""},
      {"SX1 H\r\n", RequestKind::kInvalid, 7, ""},
      {std::string("SX1 H\0\n", 7), RequestKind::kInvalid, 7, ""},
      {"\n", RequestKind::kInvalid, 1, ""},
      {long_line + "\n", RequestKind::kInvalid, 64, ""},
      {long_line, RequestKind::kIncomplete, 0, ""},
      {long_line + "x", RequestKind::kTooLong, 0, ""},
      {long_line + "x\n", RequestKind::kTooLong, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    const Request request = ParseRequest(c.received);
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_EQ(request.line_size, c.line_size);
    EXPECT_EQ(request.id, c.id);
  }
}

TEST(RelayProtocolTest, NewIdsAreTwelveUpperCaseHexDigits) {
  std::set<std::string> ids;
  // All 1000 generated IDs must pass IsRelayId and be distinct.
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewId();
    EXPECT_TRUE(lan::IsRelayId(id)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000u);
  EXPECT_EQ(IdReply("0123456789AB"), "ID 0123456789AB\n");
}

}  // namespace
}  // namespace solvanexus::relay
