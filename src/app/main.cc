#include <iostream>
#include <string>
#include <vector>

#include "app/run_modes.h"

int main(int argc, char** argv) {
  return solvanexus::RunMain(std::vector<std::string>(argv, argv + argc),
                             std::cerr);
}
