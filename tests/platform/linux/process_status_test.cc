/*
 * Tests the parser that turns Linux /proc status text into byte counts, and the reading of this
 * process's own counters. Values come in kB and are multiplied by 1024. A missing field, another
 * unit, a bad digit, a sign or an overflow all end in the same error.
 */
#include "platform/linux/process_status.h"

#include <gtest/gtest.h>

#include "platform/process_memory.h"
#include "support/errors.h"

namespace solvanexus {
namespace {

constexpr char kStatus[] =
    "Name:\tsolvanexus\n"
    "VmPeak:\t  900000 kB\n"
    "VmHWM:\t   52344 kB\n"
    "VmRSS:\t   48100 kB\n"
    "RssAnon:\t   30000 kB\n"
    "RssFile:\t   17100 kB\n"
    "RssShmem:\t    1000 kB\n";

// Private bytes are RssAnon 30000 plus RssShmem 1000, which gives 31000 kB; RssFile's 17100 is
// left out, and VmPeak has no expectation here.
TEST(ProcessStatusTest, CountersInBytes) {
  const ProcessMemory memory = ParseProcessStatus(kStatus);
  EXPECT_EQ(memory.working_set_bytes, 48100u * 1024);
  EXPECT_EQ(memory.peak_working_set_bytes, 52344u * 1024);
  // Private: anonymous and shared memory, not the file-backed pages.
  EXPECT_EQ(memory.private_bytes, 31000u * 1024);
}

TEST(ProcessStatusTest, IncompleteOrMalformedStatusIsRefused) {
  const std::string status = kStatus;
  auto replaced = [&status](const std::string& from, const std::string& to) {
    std::string text = status;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  for (const std::string& bad : {
           // 18014398509481984 kB is 2^54 kB, and times 1024 that is 2^64 bytes, one more than 64
           // bits hold. The digits themselves parse, so only the conversion to bytes can refuse
           // it.
           replaced("VmRSS:", "VmRSX:"),
           replaced("RssShmem:\t    1000 kB\n", ""),
           replaced("52344 kB", "52344 MB"),
           replaced("52344 kB", "52x44 kB"),
           replaced("52344 kB", "-52344 kB"),
           replaced("52344 kB", "99999999999999999999 kB"),
           replaced("VmHWM:\t   52344", "VmHWM:\t18014398509481984"),
           std::string(),
       }) {
    EXPECT_EQ(testing::ErrorOf([&] { ParseProcessStatus(bad); }),
              "Memory counters unavailable")
        << bad;
  }
}

// Real counters vary from run to run, so only relations are checked: the peak is at least the
// current working set, and private bytes are nonzero and within the working set.
TEST(ProcessStatusTest, ThisProcessHasCounters) {
  const ProcessMemory memory = ReadProcessMemory();
  EXPECT_GT(memory.working_set_bytes, 0u);
  EXPECT_GE(memory.peak_working_set_bytes, memory.working_set_bytes);
  EXPECT_GT(memory.private_bytes, 0u);
  EXPECT_LE(memory.private_bytes, memory.working_set_bytes);
}

}  // namespace
}  // namespace solvanexus
