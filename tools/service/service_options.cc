/*
 * Turns the program's argument list into a CommandLine and supplies the help text. An optional
 * leading subcommand word comes first, then flag and value pairs. Each flag is accepted only under
 * the subcommand it belongs to, while --help and --db are taken under every one. Numbers pass
 * through ParseNumber, and once the loop ends the flags each command requires are checked. Every
 * rejection throws std::invalid_argument with a one-line reason.
 */
#include "service/service_options.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

#include "service/service_store.h"

namespace solvanexus::service {
namespace {

// The whole text must be a base-10 number inside [low, high]. For example, "8443" gives 8443,
// while "80x" fails because `end` stops short of the text's end. An empty text fails in
// from_chars, and "-1" against low 0 fails the range test.
long ParseNumber(std::string_view text, long low, long high,
                 const std::string& what) {
  long value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    throw std::invalid_argument("bad " + what + ": '" + std::string(text) +
                                "'");
  }
  return value;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  size_t i = 0;
  // A subcommand is recognised only in the first position. "serve" is not in this list, so typing
  // it explicitly reaches the loop and throws "unknown argument".
  if (!args.empty() &&
      (args[0] == "add-account" || args[0] == "init" || args[0] == "migrate")) {
    result.command = args[0];
    i = 1;
  }
  // Returns the argument after the flag and advances `i` onto it, so the loop's ++i lands on the
  // next flag. A flag given as the last argument throws.
  auto value = [&](const std::string& name) -> const std::string& {
    if (i + 1 >= args.size()) {
      throw std::invalid_argument(name + " needs a value");
    }
    return args[++i];
  };
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // --help only sets a flag and parsing goes on, so an unknown argument after it still throws.
    if (arg == "--help" || arg == "-h") {
      result.help = true;
    } else if (arg == "--db") {
      result.options.database = value(arg);
    } else if (arg == "--listen" && result.command == "serve") {
      const std::string& listen = value(arg);
      const size_t colon = listen.rfind(':');
      if (colon == std::string::npos || colon == 0) {
        throw std::invalid_argument("bad --listen: '" + listen +
                                    "' (want ADDR:PORT)");
      }
      result.options.address = listen.substr(0, colon);
      // Port 0 is allowed here; the listener then picks a free port.
      result.options.port = static_cast<std::uint16_t>(ParseNumber(
          std::string_view(listen).substr(colon + 1), 0, 65535, "--listen"));
    } else if (arg == "--cert" && result.command == "serve") {
      result.options.certificate = value(arg);
    } else if (arg == "--key" && result.command == "serve") {
      result.options.key = value(arg);
    } else if (arg == "--threads" && result.command == "serve") {
      result.options.io_threads =
          static_cast<size_t>(ParseNumber(value(arg), 1, 256, arg));
    } else if (arg == "--username" && result.command == "add-account") {
      result.username = value(arg);
    } else if (arg == "--club" && result.command == "add-account") {
      result.club = value(arg);
    } else if (arg == "--iterations" && result.command == "add-account") {
      result.iterations =
          static_cast<int>(ParseNumber(value(arg), 1000, 10000000, arg));
    } else if (arg == "--dir" && result.command == "init") {
      result.setup.folder = value(arg);
    } else if (arg == "--name" && result.command == "init") {
      result.setup.host = value(arg);
    } else if (arg == "--ip" && result.command == "init") {
      result.setup.address = value(arg);
    } else if (arg == "--from" && result.command == "migrate") {
      result.from = value(arg);
    } else if (arg == "--to" && result.command == "migrate") {
      result.to = value(arg);
    } else {
      throw std::invalid_argument("unknown argument '" + arg + "'");
    }
  }
  // Help returns before any required-flag check, so "--help" on its own succeeds.
  if (result.help) return result;
  if (result.command == "init") {
    if (result.setup.folder.empty() || result.setup.host.empty()) {
      throw std::invalid_argument("--dir and --name are required");
    }
    return result;
  }
  if (result.command == "migrate") {
    // A size of 7 means exactly "sqlite:" with no file after it.
    if (!result.from.starts_with("sqlite:") || result.from.size() == 7 ||
        !IsPostgresUrl(result.to)) {
      throw std::invalid_argument(
          "migrate needs --from sqlite:FILE and --to postgresql://...");
    }
    return result;
  }
  // Only the "serve" and "add-account" commands reach this point, and both need a database.
  if (result.options.database.empty()) {
    throw std::invalid_argument("--db is required");
  }
  if (result.command == "serve" &&
      (result.options.certificate.empty() || result.options.key.empty())) {
    throw std::invalid_argument("--cert and --key are required");
  }
  if (result.command == "add-account" &&
      (result.username.empty() || result.club.empty())) {
    throw std::invalid_argument("--username and --club are required");
  }
  return result;
}

// A literal text that is not generated from the parser, so a new flag has to be added here by
// hand.
std::string UsageText() {
  return "Usage: solvanexus-service --db FILE --cert PEM --key PEM\n"
         "                          [--listen ADDR:PORT] [--threads N]\n"
         "       solvanexus-service add-account --db FILE --username NAME\n"
         "                          --club CLUB [--iterations N]\n"
         "       solvanexus-service init --dir DIR --name HOST [--ip ADDR]\n"
         "       solvanexus-service migrate --from sqlite:FILE\n"
         "                          --to postgresql://...\n"
         "\n"
         "Serves the club service over HTTPS (TLS 1.2 or later): sign-in,\n"
         "the public route directory and club device enrolment.\n"
         "\n"
         "  --db FILE           SQLite database (created when missing), or\n"
         "  --db postgresql://USER@HOST/NAME  a PostgreSQL database shared by\n"
         "                      several instances (password from PGPASSFILE,\n"
         "                      ~/.pgpass or PGPASSWORD, never in the URL)\n"
         "  --cert PEM          certificate chain of the listener\n"
         "  --key PEM           private key of the listener\n"
         "  --listen ADDR:PORT  address to listen on (default 0.0.0.0:443)\n"
         "  --threads N         threads serving connections (default 4)\n"
         "\n"
         "add-account creates a club staff account; it reads the password\n"
         "from the first line of standard input. The first account of a club\n"
         "is its owner login, which club computers name to enrol.\n"
         "\n"
         "init sets a club up in DIR: a private certificate authority\n"
         "(ca.pem), a certificate for HOST (and ADDR) signed by it with its\n"
         "key (service.crt, service.key) and an empty database (service.db);\n"
         "it prints the solvanexus.conf lines club computers need. Serve with\n"
         "--cert and --key of a public CA instead when the service has one.\n"
         "\n"
         "Club staff manage their computers at https://HOST/ (the staff\n"
         "console on the same listener): approve, reject and revoke club\n"
         "computers, change their password.\n"
         "\n"

         "migrate copies every account, token, route and device of a SQLite\n"
         "file into an empty PostgreSQL database.\n";
}

}  // namespace solvanexus::service
