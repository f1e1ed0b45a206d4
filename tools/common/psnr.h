#ifndef SOLVANEXUS_TOOLS_COMMON_PSNR_H_
#define SOLVANEXUS_TOOLS_COMMON_PSNR_H_

#include "video/frame.h"

namespace solvanexus::tools {

// Peak signal-to-noise ratio in dB over the blue, green and red channels of
// two frames of one size, capped at 100: identical frames give 100, so the
// figure stays a plain number in reports.
double Psnr(const Frame& a, const Frame& b);

}  // namespace solvanexus::tools

#endif  // SOLVANEXUS_TOOLS_COMMON_PSNR_H_
