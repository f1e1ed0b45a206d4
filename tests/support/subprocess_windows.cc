#include <windows.h>

#include <stdexcept>
#include <thread>

#include "support/subprocess.h"

namespace solvanexus::testing {
namespace {

// One argument quoted so that the C runtime's parser gives it back as is
// (backslashes double only before a quote or the closing quote).
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(
      CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (size <= 0) throw std::runtime_error("argument is not UTF-8: " + text);
  std::wstring wide(std::size_t(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(),
                      size);
  return wide;
}

// The pipe's read end (kept here) and its write end, inheritable, for the
// child.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ~Pipe() {
    if (read) CloseHandle(read);
    if (write) CloseHandle(write);
  }
};

void OpenPipe(Pipe& pipe) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&pipe.read, &pipe.write, &inherit, 0) ||
      !SetHandleInformation(pipe.read, HANDLE_FLAG_INHERIT, 0)) {
    throw std::runtime_error("pipe failed");
  }
}

void Drain(HANDLE from, std::string& into) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    into.append(buffer, got);
  }
}

}  // namespace

ProgramRun RunProgram(const std::string& program,
                      const std::vector<std::string>& args) {
  Pipe out, err;
  OpenPipe(out);
  OpenPipe(err);
  std::wstring line;
  AppendQuoted(line, Wide(program));
  for (const std::string& arg : args) {
    line += L' ';
    AppendQuoted(line, Wide(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    throw std::runtime_error("cannot start " + program);
  }
  CloseHandle(process.hThread);
  // The child holds the write ends now; ours close so reads end with it.
  CloseHandle(out.write);
  CloseHandle(err.write);
  out.write = err.write = nullptr;

  ProgramRun run;
  // Both pipes are drained together so a chatty child never blocks.
  std::thread errors([&] { Drain(err.read, run.err); });
  Drain(out.read, run.out);
  errors.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  run.status = GetExitCodeProcess(process.hProcess, &code) ? int(code) : -1;
  CloseHandle(process.hProcess);
  return run;
}

}  // namespace solvanexus::testing
