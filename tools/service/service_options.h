#ifndef SOLVANEXUS_SERVICE_SERVICE_OPTIONS_H_
#define SOLVANEXUS_SERVICE_SERVICE_OPTIONS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/club_setup.h"

namespace solvanexus::service {

// What one address may hold and spend. An address is an IPv4 address or the
// /64 prefix of an IPv6 address (one customer line holds a whole /64).
struct AddressLimits {
  // Open connections; further ones are closed at once.
  std::size_t max_connections = 256;
  // Operations anyone may call without an account or device token
  // ("login", "public-register", "public-resolve", "device-request") take one
  // token each from a bucket of `burst` tokens refilled at `per_second`;
  // an empty bucket answers 429 "too_many_requests".
  double per_second = 10;
  double burst = 60;
};

// Deadlines of one connection; a connection past one is closed.
struct ConnectionDeadlines {
  std::chrono::milliseconds handshake{5000};
  // From the first byte of a request (or the end of the handshake) to its
  // last byte.
  std::chrono::milliseconds request{10000};
  // Between an answer and the first byte of the next request.
  std::chrono::milliseconds idle{30000};
};

struct ServiceOptions {
  // Address and TCP port to listen on; port 0 picks a free one.
  std::string address = "0.0.0.0";
  std::uint16_t port = 443;
  std::filesystem::path database;
  // PEM certificate chain and private key of the HTTPS listener.
  std::filesystem::path certificate;
  std::filesystem::path key;
  // An account token stays valid this long after sign-in.
  std::chrono::seconds token_lifetime{2 * 3600};
  // "public-resolve" / "device-resolve" answer while the last heartbeat is
  // at most this old (installations beat every 10 s, club devices 15 s).
  std::chrono::seconds route_lifetime{30};
  std::chrono::seconds device_lifetime{45};
  // An enrolment code must be approved within this time.
  std::chrono::seconds code_lifetime{600};
  // The sweep, every `sweep_interval`, removes routes silent this long,
  // pending devices this old and expired account tokens.
  std::chrono::seconds silent_route_lifetime{30 * 24 * 3600};
  std::chrono::seconds pending_device_lifetime{24 * 3600};
  std::chrono::seconds sweep_interval{600};
  // Failed sign-ins within `failed_login_window` beyond which "login"
  // answers 429 without checking the password: per address, and per account
  // name counting only the failures from other addresses (so one address
  // cannot lock the staff out from another).
  int max_failed_logins = 10;
  int max_failed_logins_per_account = 10;
  std::chrono::seconds failed_login_window{15 * 60};
  AddressLimits address_limits;
  ConnectionDeadlines deadlines;
  // Threads that run TLS and HTTP, threads that hash passwords, threads
  // that run every other operation (the database).
  std::size_t io_threads = 4;
  std::size_t hash_threads = 2;
  std::size_t worker_threads = 2;
  // Receives one line per request or event (no line feed; every field
  // escaped); never a body, token or secret. Empty: lines go to standard
  // error with a time stamp.
  std::function<void(std::string_view)> log;
};

struct CommandLine {
  bool help = false;
  // "serve" (default), "add-account", "init" or "migrate".
  std::string command = "serve";
  ServiceOptions options;
  // add-account: the staff account to create (the password comes from
  // standard input, never from the command line).
  std::string username;
  std::string club;
  int iterations = 600000;
  // init: where and for which name.
  ClubSetupOptions setup;
  // migrate: copies the SQLite file `from` ("sqlite:FILE") into the empty
  // database `to` (a PostgreSQL URL).
  std::string from;
  std::string to;
};

// Parses the program's arguments (without the program name). Throws
// std::invalid_argument with a one-line reason on anything it does not take.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text --help prints.
std::string UsageText();

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_SERVICE_OPTIONS_H_
