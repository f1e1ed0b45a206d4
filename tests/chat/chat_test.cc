/*
 * Tests Chat: which message texts are valid, queuing with spacing and a cap, sending gated by
 * rights, receiving with counts and window notices, and the bounded transcript that ResetChat
 * clears. The ChatTest fixture wires Chat to a fake clock, a stopping flag, a wake counter and a
 * SessionEventQueue through Chat::Hooks, so each test moves time and flips stopping_ by hand and
 * then reads what Chat did.
 */
#include "chat/chat.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/session_event_queue.h"
#include "support/errors.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Reinterprets the bytes of text without copying, so the span is valid only while text is; the
// tests pass string literals.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The cases mark the 2048-byte boundary, reject all-blank text but accept blanks around a letter,
// reject control characters and two of the three direction-format characters, and reject overlong
// and surrogate encodings.
TEST(ChatMessageTest, AcceptsOnlyPrintableStrictUtf8) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {std::string(2049, 'a'), false},
      {std::string(2048, 'a'), true},
      {"\xFF", false},
      {std::string(1, '\0'), false},
      {"Привет, как дела?", true},  // 16 Cyrillic characters and blanks.
      {"   ", false},
      {" a ", true},
      {"two\nlines", false},
      {"tab\there", false},
      {"del\x7F", false},
      {"\xE2\x80\xAE"
       "abc",
       false},  // U+202E
      {"\xE2\x81\xA6"
       "abc",
       false},  // U+2066
      {"\xE2\x81\xAA"
       "abc",
       true},                      // U+206A
      {"\xC0\xAF", false},         // Overlong '/'.
      {"\xED\xA0\x80", false},     // Encoded surrogate.
      {"\xF0\x9F\x98\x80", true},  // U+1F600
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(IsValidChatMessage(text), valid) << text;
  }
}

class ChatTest : public ::testing::Test {
 protected:
  // The lambdas capture this, so Chat sees later changes to now_ and stopping_, and each wake it
  // asks for raises wakes_.
  Chat::Hooks Hooks() {
    return {[this] { return now_; }, &events_, [this] { return stopping_; },
            [this] { ++wakes_; }};
  }
  // Runs one SendChatStep with the given rights and collects every payload it hands out as a
  // string; the default of 7 is what lets the queued messages go.
  std::vector<std::string> SendAll(int rights = 7) {
    std::vector<std::string> sent;
    chat_.SendChatStep(rights, [&](std::span<const uint8_t> payload) {
      sent.emplace_back(payload.begin(), payload.end());
    });
    return sent;
  }

  std::chrono::steady_clock::time_point now_{10s};
  bool stopping_ = false;
  int wakes_ = 0;
  SessionEventQueue events_;
  // Declared last so that now_, stopping_, wakes_ and events_ are already constructed when Hooks()
  // hands them to Chat.
  Chat chat_{Hooks()};
};

TEST_F(ChatTest, QueuesSpacedValidMessagesWhileAllowed) {
  EXPECT_FALSE(chat_.QueueChat("hello"));  // Not allowed yet.
  chat_.set_chat_allowed(true);
  stopping_ = true;
  EXPECT_FALSE(chat_.QueueChat("hello"));
  stopping_ = false;
  // Rejected for its newline even though chat is allowed and not stopping.
  EXPECT_FALSE(chat_.QueueChat("bad\n"));
  EXPECT_TRUE(chat_.QueueChat("one"));
  now_ += 499ms;
  // "one" went at 10 s, so 10.499 s is inside the 500 ms spacing; at 10.5 s "two" is accepted.
  EXPECT_FALSE(chat_.QueueChat("too soon"));
  now_ += 1ms;
  EXPECT_TRUE(chat_.QueueChat("two"));
  // Only the two accepted messages asked for a wake; the three rejected ones did not.
  EXPECT_EQ(wakes_, 2);
  EXPECT_TRUE(SendAll(3).empty());  // No chat right: the queue waits.
  EXPECT_EQ(SendAll(), (Lines{"one", "two"}));
  EXPECT_EQ(chat_.Transcript(), (Lines{"Вы: one", "Вы: two"}));

  // Each message is 500 ms after the last, so spacing never blocks; the first 16 fit and the 17th
  // (i == 16) is refused.
  for (int i = 0; i < 17; ++i) {
    now_ += 500ms;
    EXPECT_EQ(chat_.QueueChat(std::to_string(1000 + i)), i < 16) << i;
  }
  EXPECT_EQ(SendAll().size(), 16u);
}

TEST_F(ChatTest, ReceivesCountsAndTellsTheWindow) {
  chat_.ResetChat();
  // Drains the notices ResetChat raised so that only the two from the next steps are compared.
  events_.Drain();
  chat_.AppendTranscript(kViewerChatStartLine, false);
  chat_.ReceiveChat(Bytes("Привет"));
  EXPECT_EQ(chat_.received_count(), 1u);
  EXPECT_EQ(chat_.Transcript(),
            (Lines{std::string(kViewerChatStartLine), "Партнёр: Привет"}));
  // The notice flag follows the second argument of AppendTranscript (false here) and is true for a
  // received message.
  EXPECT_EQ(events_.Drain(), (std::vector<SessionNotice>{
                                 {SessionEvent::kTranscriptChanged, false, 1},
                                 {SessionEvent::kTranscriptChanged, true, 1}}));
  // Invalid bytes throw and leave received_count at 1.
  EXPECT_EQ(testing::ErrorOf([&] { chat_.ReceiveChat(Bytes("\xFF")); }),
            "Invalid chat message");
  EXPECT_EQ(chat_.received_count(), 1u);
  chat_.MarkSeen();
  EXPECT_EQ(chat_.seen_count(), 1u);
}

TEST_F(ChatTest, KeepsTheLast100LinesUntilTheNextConnection) {
  chat_.ResetChat();
  // 101 appends into a 100-line transcript: line "1" is dropped, leaving "2" through "101".
  for (int i = 1; i <= 101; ++i) {
    chat_.AppendTranscript(std::to_string(i), false);
  }
  const Lines lines = chat_.Transcript();
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines.front(), "2");
  EXPECT_EQ(lines.back(), "101");

  chat_.set_chat_allowed(true);
  EXPECT_TRUE(chat_.QueueChat("pending"));
  chat_.ReceiveChat(Bytes("hi"));
  events_.Drain();
  // The second ResetChat in this test gives epoch 2; it also clears the transcript, withdraws the
  // chat permission, zeroes the received count and drops the queued "pending", so SendAll gets
  // nothing.
  chat_.ResetChat();
  EXPECT_EQ(chat_.epoch(), 2u);
  EXPECT_TRUE(chat_.Transcript().empty());
  EXPECT_FALSE(chat_.chat_allowed());
  EXPECT_EQ(chat_.received_count(), 0u);
  EXPECT_TRUE(SendAll().empty());
  EXPECT_EQ(events_.Drain(),
            (std::vector<SessionNotice>{
                {SessionEvent::kTranscriptChanged, false, 0}}));
}

}  // namespace
}  // namespace solvanexus
