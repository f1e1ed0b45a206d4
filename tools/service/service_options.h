#ifndef SOLVANEXUS_SERVICE_SERVICE_OPTIONS_H_
#define SOLVANEXUS_SERVICE_SERVICE_OPTIONS_H_

#include <string>
#include <vector>

#include "service/service_server.h"

namespace solvanexus::service {

struct CommandLine {
  bool help = false;
  // "serve" (default) or "add-account".
  std::string command = "serve";
  ServiceOptions options;
  // add-account: the staff account to create (the password comes from
  // standard input, never from the command line).
  std::string username;
  std::string club;
  int iterations = 600000;
};

// Parses the program's arguments (without the program name). Throws
// std::invalid_argument with a one-line reason on anything it does not take.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text --help prints.
std::string UsageText();

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_SERVICE_OPTIONS_H_
