#ifndef SOLVANEXUS_TOOLS_COMMON_PNG_FILE_H_
#define SOLVANEXUS_TOOLS_COMMON_PNG_FILE_H_

#include <filesystem>

#include "video/frame.h"

namespace solvanexus::tools {

// Reads a PNG picture of any colour type within the canvas limits into a
// BGRA frame. Throws std::runtime_error naming the file on failure.
Frame LoadPngFile(const std::filesystem::path& path);

// Gives every pixel of `frame` whose alpha is 0 the pixel of `previous` (a
// frame of the same size): a screenshot sequence stores each later picture
// as its changed pixels only, and captures never carry alpha 0. Throws
// std::runtime_error when the sizes differ.
void ApplyOverlay(Frame& frame, const Frame& previous);

// Writes `frame` as an 8-bit RGBA PNG. Throws std::runtime_error on failure.
void SavePngFile(const std::filesystem::path& path, const Frame& frame);

}  // namespace solvanexus::tools

#endif  // SOLVANEXUS_TOOLS_COMMON_PNG_FILE_H_
