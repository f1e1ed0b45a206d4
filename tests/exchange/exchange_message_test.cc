/*
 * Checks the bytes the exchange writers produce, given as hex, and the errors ExchangeReader
 * raises on bad fields; each message opens with an operation byte, numbers are big-endian, and
 * strings carry a four-byte length.
 */
#include "exchange/exchange_message.h"

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/errors.h"

namespace solvanexus {
namespace {

using testing::Bytes;
using testing::ErrorOf;
using testing::FromHex;

TEST(ExchangeMessageTest, WritersProduceTheWireLayout) {
  // Lengths count UTF-8 bytes, so the one-letter name takes two; true ends the message as 01.
  EXPECT_EQ(WriteFileStart(0x0102030405060708, "/d", "ы", 5, true),
            FromHex("04"
                    "0102030405060708"
                    "00000002"
                    "2f64"
                    "00000002"
                    "d18b"
                    "0000000000000005"
                    "01"));
  const FolderEntry entries[] = {{"z", true, 0}, {"a", false, 258}};
  // Entries keep their given order, each a name, a flag byte and an eight-byte size, so 258
  // becomes 0102.
  EXPECT_EQ(WriteListReply("/", entries), FromHex("02"
                                                  "000000012f"
                                                  "00000002"
                                                  "000000017a"
                                                  "01"
                                                  "0000000000000000"
                                                  "0000000161"
                                                  "00"
                                                  "0000000000000102"));
  // Both numbers take eight bytes each; the data follows with no length before it.
  EXPECT_EQ(WriteClipboardChunk(3, 1, Bytes{'b', 'c'}),
            FromHex("0a00000000000000030000000000000001"
                    "6263"));
  // 8,192 bytes is the longest path accepted; one more byte throws.
  EXPECT_EQ(ErrorOf([] { WriteListRequest(std::string(8193, 'a')); }),
            "Path too long");
  EXPECT_NO_THROW(WriteListRequest(std::string(8192, 'a')));
}

TEST(ExchangeMessageTest, ReaderRefusesBadFields) {
  struct Case {
    std::string hex;  // After the operation byte 01.
    const char* error;
  };
  // In order: a length cut short, a length of 8,193, a length of 2 with one byte left, a byte that
  // is not UTF-8, a lone zero byte, and a trailing byte that End() refuses.
  for (const Case& c : {Case{"000000", "Missing exchange string"},
                        Case{"00002001", "Invalid exchange string"},
                        Case{"0000000261", "Invalid exchange string"},
                        Case{"00000001ff", "Invalid exchange string"},
                        Case{"00000001"
                             "00",
                             "Embedded null in path"},
                        Case{"00000000"
                             "00",
                             "Unexpected exchange payload"}}) {
    SCOPED_TRACE(c.hex);
    const Bytes payload = FromHex("01" + c.hex);
    EXPECT_EQ(ErrorOf([&] {
                ExchangeReader reader(payload);
                reader.String();
                reader.End();
              }),
              c.error);
  }
  // Seven bytes after the operation, one short of a number.
  const Bytes seven = FromHex(
      "05"
      "00000000000000");
  EXPECT_EQ(ErrorOf([&] { ExchangeReader(seven).U64(); }),
            "Missing exchange number");
  // 8,192 bytes is the longest string.
  Bytes longest = FromHex("0100002000");
  // The length 00002000 is 8,192.
  longest.resize(longest.size() + 8192, 'a');
  ExchangeReader reader(longest);
  EXPECT_EQ(reader.String().size(), 8192u);
  EXPECT_NO_THROW(reader.End());
}

}  // namespace
}  // namespace solvanexus
