/*
 * Builds and writes the JSON test reports. JsonString escapes text and WriteReport replaces a
 * file's contents. RunReportedTest turns an exception thrown by the body into a failure report
 * before writing.
 */
#include "base/report.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace solvanexus {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

void WriteReport(const std::filesystem::path& path, std::string_view json) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(json.data(), static_cast<std::streamsize>(json.size()));
  // Closing flushes the stream, so a failed final write still shows in the check below.
  if (file) file.close();
  if (!file) throw std::runtime_error("Cannot create test report");
}

int RunReportedTest(const std::filesystem::path& report,
                    const std::function<std::string()>& body) {
  std::string json;
  int code = 0;
  try {
    json = body();
  } catch (const std::exception& e) {
    json = "{\"ok\":false,\"error\":" + JsonString(e.what()) + "}";
    code = 1;
  }
  WriteReport(report, json);
  return code;
}

}  // namespace solvanexus
