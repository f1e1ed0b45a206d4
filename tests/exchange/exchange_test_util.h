#ifndef SOLVANEXUS_TESTS_EXCHANGE_EXCHANGE_TEST_UTIL_H_
#define SOLVANEXUS_TESTS_EXCHANGE_EXCHANGE_TEST_UTIL_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace solvanexus::testing {

// A clipboard in memory; every change (local copy or SetText) moves the
// counter.
class FakeClipboard : public Clipboard {
 public:
  uint64_t ChangeCount() override { return count_; }
  std::optional<std::u16string> Text(size_t) override { return text_; }
  bool SetText(std::u16string_view text) override {
    text_ = std::u16string(text);
    ++count_;
    ++set_calls_;
    return true;
  }
  // The local user copies `text` (nullopt: something that is not text).
  void Copy(std::optional<std::u16string> text) {
    text_ = std::move(text);
    ++count_;
  }
  const std::optional<std::u16string>& text() const { return text_; }
  int set_calls() const { return set_calls_; }

 private:
  std::optional<std::u16string> text_;
  uint64_t count_ = 0;
  int set_calls_ = 0;
};

// The names in `folder`, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_EXCHANGE_EXCHANGE_TEST_UTIL_H_
