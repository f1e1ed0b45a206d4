#ifndef SOLVANEXUS_SERVICE_STAFF_CONSOLE_H_
#define SOLVANEXUS_SERVICE_STAFF_CONSOLE_H_

#include <string_view>
#include <utility>
#include <vector>

namespace solvanexus::service {

// One file of the staff console (console/ in the source tree, built into
// the program). The page signs in with "login" and calls the operations
// with the token held in the page's memory only, so another site's page
// has nothing to send; requests from another origin are refused as well
// (IsOwnOrigin).
struct ConsoleFile {
  std::string_view content_type;
  std::string_view body;
};

// The file served at `target`: "/" (the page), "/console.css",
// "/console.js"; nullptr for anything else (query strings included).
const ConsoleFile* FindConsoleFile(std::string_view target);

// The headers every console file goes with: a Content-Security-Policy that
// allows only this origin's script, style and requests, no framing, no
// type sniffing, no caching and no referrer.
const std::vector<std::pair<std::string_view, std::string_view>>&
ConsoleHeaders();

// Whether an Origin header names this service as the browser reached it
// (the Host header): exactly "https://" + host. Requests without an Origin
// (the program's) are not checked.
bool IsOwnOrigin(std::string_view origin, std::string_view host);

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_STAFF_CONSOLE_H_
