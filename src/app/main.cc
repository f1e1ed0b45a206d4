/*
 * Starts file logging first, then passes every argument to RunMain with std::cerr as its error
 * stream.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/run_modes.h"

int main(int argc, char** argv) {
  solvanexus::StartFileLog();
  return solvanexus::RunMain(std::vector<std::string>(argv, argv + argc),
                             std::cerr);
}
