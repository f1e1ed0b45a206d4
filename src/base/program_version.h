#ifndef SOLVANEXUS_BASE_PROGRAM_VERSION_H_
#define SOLVANEXUS_BASE_PROGRAM_VERSION_H_

namespace solvanexus {

// The program's version, as window titles and "--version" show it.
inline constexpr char kProgramVersion[] = "0.15.8";

}  // namespace solvanexus

#endif  // SOLVANEXUS_BASE_PROGRAM_VERSION_H_
