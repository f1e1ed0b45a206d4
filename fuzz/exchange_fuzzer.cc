// HandleExchange over a sequence of messages, each a 2-byte big-endian
// length and that many payload bytes, fed to one engine with both
// permissions; after each message the engine's sends are drained. Every
// absolute path a message names is moved under a scratch folder first
// (".." and links are refused by the path policy, so nothing escapes it).
// The engine must only ever throw std::runtime_error, and ending the
// exchange must leave no temporary file behind.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange/exchange.h"

namespace {

namespace fs = std::filesystem;
using solvanexus::ExchangeOp;
using solvanexus::ExchangeReader;
using Bytes = std::vector<uint8_t>;

// In memory where possible (a saved file is synced twice). Kept alive
// until the exit handler that removes it has run.
const std::string& Scratch() {
  static const std::string* const dir = [] {
    const fs::path base =
        fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
    auto* path = new std::string(base / "sx-exchange-fuzz-XXXXXX");
    if (!mkdtemp(path->data())) std::abort();
    setenv("HOME", path->c_str(), 1);
    std::atexit([] { fs::remove_all(Scratch()); });
    return path;
  }();
  return *dir;
}

// The scratch folder as each input finds it: a folder "d" with a file "f".
void ResetScratch() {
  for (const auto& entry : fs::recursive_directory_iterator(Scratch())) {
    if (entry.path().filename().string().ends_with(".part")) std::abort();
  }
  fs::remove_all(Scratch());
  fs::create_directories(Scratch() + "/d");
  std::ofstream(Scratch() + "/d/f") << "0123456789";
}

void PutU64(Bytes& out, uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(value >> shift);
}

void PutString(Bytes& out, std::string text) {
  if (text.starts_with('/')) text = Scratch() + text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(uint32_t(text.size()) >> shift);
  }
  out.insert(out.end(), text.begin(), text.end());
}

// `message` with its paths under the scratch folder; as it is when its
// paths do not parse (the engine then refuses it before using them).
Bytes Confine(std::span<const uint8_t> message) {
  Bytes out(message.begin(), message.end());
  if (message.empty()) return out;
  const auto op = ExchangeOp(message[0]);
  if (op != ExchangeOp::kListRequest && op != ExchangeOp::kGetRequest &&
      op != ExchangeOp::kFileStart) {
    return out;
  }
  try {
    ExchangeReader reader(message);
    Bytes confined{message[0]};
    if (op != ExchangeOp::kListRequest) PutU64(confined, reader.U64());
    PutString(confined, reader.String());
    if (op == ExchangeOp::kGetRequest) PutString(confined, reader.String());
    const auto rest = reader.Rest();
    confined.insert(confined.end(), rest.begin(), rest.end());
    return confined;
  } catch (const std::runtime_error&) {
    return out;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetScratch();
  solvanexus::ExchangeEngine engine({}, {.chunk_spacing = {}});
  engine.EnableExchange(
      solvanexus::kExchangeFiles | solvanexus::kExchangeClipboard,
      solvanexus::ExchangeSide::kHost);
  std::span input(data, size);
  while (input.size() >= 2) {
    const size_t length =
        std::min<size_t>(input[0] << 8 | input[1], input.size() - 2);
    const Bytes message = Confine(input.subspan(2, length));
    input = input.subspan(2 + length);
    try {
      engine.HandleExchange(message);
    } catch (const std::runtime_error&) {
      break;  // The session would end here.
    }
    for (int i = 0; i < 4 && engine.NextExchangeMessage(); ++i) {
    }
  }
  engine.DisableExchange();
  return 0;
}
