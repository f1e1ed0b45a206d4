#ifndef SOLVANEXUS_TESTS_SUPPORT_SESSION_BUS_H_
#define SOLVANEXUS_TESTS_SUPPORT_SESSION_BUS_H_

#include <sys/types.h>

#include <optional>
#include <string>

namespace solvanexus::testing {

// A private D-Bus session bus (dbus-daemon with support/session_bus.conf:
// nothing is started on demand), as a desktop session has one. While it
// lives, DBUS_SESSION_BUS_ADDRESS of this process names it, so the toolkit
// here and every program started from here talk to it and never try to
// launch a bus of their own; the old value comes back with the object.
// Throws std::runtime_error("dbus-daemon did not start") when it cannot
// start.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // "unix:path=...,guid=...", for a program given an environment of its own.
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::optional<std::string> old_address_;
};

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_SESSION_BUS_H_
