#ifndef SOLVANEXUS_BASE_REPORT_H_
#define SOLVANEXUS_BASE_REPORT_H_

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace solvanexus {

// Quotes `text` as a JSON string (with the surrounding quotes).
std::string JsonString(std::string_view text);

// Creates `path` afresh holding exactly `json` (no trailing newline).
// Throws std::runtime_error "Cannot create test report" when the file cannot
// be created or written.
void WriteReport(const std::filesystem::path& path, std::string_view json);

// Runs one reported test: `body` returns the success report. If it throws,
// {"ok":false,"error":"<message>"} is written instead and 1 is returned.
// Report-writing failures propagate.
int RunReportedTest(const std::filesystem::path& report,
                    const std::function<std::string()>& body);

}  // namespace solvanexus

#endif  // SOLVANEXUS_BASE_REPORT_H_
