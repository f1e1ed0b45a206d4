/*
 * Writes and parses the plain-text LAN invitation: a magic line, then the Host address,
 * certificate fingerprint and token, one per line. WriteInvitation joins them with line feeds;
 * ReadInvitation caps the size, splits with LineReader, checks each of the four lines, and rejects
 * any text after them.
 */
#include "net/invitation.h"

#include <array>
#include <stdexcept>

#include "base/hex.h"
#include "base/random.h"
#include "net/endpoints.h"

namespace solvanexus {
namespace {

// Hands out the text line by line, like reading a stream: a last line
// without a line feed still counts, nothing after the final line feed does.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  // "a\nb" yields "a" then "b"; "a\n" yields only "a"; "a\n\nb" yields "a", "", "b".
  bool Next(std::string_view& line) {
    if (rest_.empty()) return false;
    const size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view()
                                          : rest_.substr(end + 1);
    return true;
  }

 private:
  std::string_view rest_;
};

}  // namespace

std::string NewInvitationToken() {
  std::array<uint8_t, 32> random;
  FillRandom(random);
  std::string token = ToLowerHex(random);
  Wipe(random);
  return token;
}

std::string WriteInvitation(std::string_view address,
                            std::string_view fingerprint,
                            std::string_view token) {
  std::string text(kInvitationMagic);
  for (std::string_view line : {address, fingerprint, token}) {
    text += '\n';
    text += line;
  }
  text += '\n';
  return text;
}

Invitation ReadInvitation(std::string_view text) {
  if (text.size() > kMaxInvitationSize) {
    throw std::runtime_error("Invitation too large");
  }
  LineReader reader(text);
  std::string_view lines[4];
  // Fewer than four lines leave a slot unfilled and throw.
  for (std::string_view& line : lines) {
    if (!reader.Next(line)) throw std::runtime_error("Invalid invitation");
  }
  if (lines[0] != kInvitationMagic || !lan::IsPrivateIpv4(lines[1]) ||
      !IsLowerHex(lines[2], 64) || !IsLowerHex(lines[3], 64)) {
    throw std::runtime_error("Invalid invitation");
  }
  // "…token\n" leaves nothing, so Next returns false; "…token\n\n" leaves "\n", which yields an
  // empty fifth line and throws.
  std::string_view extra;
  if (reader.Next(extra)) {
    throw std::runtime_error("Unexpected invitation data");
  }
  // The views point into `text`, so they are copied into owned strings before returning.
  return {std::string(lines[1]), std::string(lines[2]), std::string(lines[3])};
}

}  // namespace solvanexus
