#ifndef SOLVANEXUS_UI_WINDOW_SELF_TESTS_H_
#define SOLVANEXUS_UI_WINDOW_SELF_TESTS_H_

#include <chrono>
#include <string>

namespace solvanexus {

// "--registration-ui-test": makes the main window (Internet mode), presses
// "Предоставить доступ" and runs the window's events until this computer's
// ID field shows a valid Internet ID and the Host holds a relay ID, at
// most `limit` and only while the session runs; then ends it. True when the ID
// was shown. `program` is argv[0].
bool RegistrationIdShown(const std::string& program,
                         std::chrono::milliseconds limit);

// "--profile-test": without connecting, checks that the main window's
// connection mode is locked to the Internet (the mode box is disabled and
// a change to the LAN entry is set back) and that the history it shows is
// its own: the address book is read from a private copy of the data folder
// (seeded with a LAN history), the Internet-mode partner box offers none of
// the LAN addresses, and choosing a LAN entry changes neither partner
// field. Returns the report; a failed check throws its message.
std::string RunProfileTest(const std::string& program);

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_WINDOW_SELF_TESTS_H_
