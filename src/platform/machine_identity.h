#ifndef SOLVANEXUS_PLATFORM_MACHINE_IDENTITY_H_
#define SOLVANEXUS_PLATFORM_MACHINE_IDENTITY_H_

#include <cstdint>
#include <string>
#include <vector>

namespace solvanexus {

// The machine's stable identifier, the same for every user and across
// restarts (Linux: /etc/machine-id, else /var/lib/dbus/machine-id). Throws
// std::runtime_error "Machine ID unavailable" when none can be read or it is
// not 3 to 256 bytes of printable ASCII.
std::string MachineId();

// This computer's name (its host name); "" when it cannot be read.
std::string ComputerName();

// One network interface as the system lists it.
struct NetworkInterface {
  std::string name;
  bool ethernet = false;  // Ethernet framing, not wireless.
  bool up = false;
  bool running = false;
  std::vector<std::uint8_t> address;  // Hardware address.
};

// The interfaces in the system's order (by interface index); empty when
// they cannot be listed.
std::vector<NetworkInterface> ListNetworkInterfaces();

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_MACHINE_IDENTITY_H_
