// A later start for the single-instance test: claims the instance folder
// given as the argument; exit 2 when the claim succeeded, else asks the
// running program to come forward: exit 0 when the request went out, 1 when
// it could not.
#include "ui/single_instance.h"

int main(int argc, char** argv) {
  if (argc != 2) return 3;
  if (solvanexus::SingleInstance::Claim(argv[1])) return 2;
  return solvanexus::SingleInstance::RaiseRunning(argv[1]) ? 0 : 1;
}
