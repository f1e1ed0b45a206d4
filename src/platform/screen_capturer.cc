/*
 * Translates a CaptureStage into its name and into the number that the session statistics carry.
 */
#include "platform/screen_capturer.h"

namespace solvanexus {

// kNone, and any value outside the enum, give an empty name; kFastPath is named "dxgi".
std::string_view CaptureStageName(CaptureStage stage) {
  switch (stage) {
    case CaptureStage::kNone:
      return "";
    case CaptureStage::kInitialize:
      return "initialize";
    case CaptureStage::kDimensions:
      return "dimensions";
    case CaptureStage::kAcquire:
      return "acquire";
    case CaptureStage::kEmbeddedPointer:
      return "embedded_pointer";
    case CaptureStage::kTexture:
      return "texture";
    case CaptureStage::kFastPath:
      return "dxgi";
  }
  return "";
}

// The numbers do not follow the enum's order. kNone and kFastPath both give 0, so 0 means either
// not run yet or last capture succeeded.
int CaptureStageStatus(CaptureStage stage) {
  switch (stage) {
    case CaptureStage::kEmbeddedPointer:
      return 1;
    case CaptureStage::kDimensions:
      return 2;
    case CaptureStage::kInitialize:
      return 3;
    case CaptureStage::kAcquire:
      return 4;
    case CaptureStage::kTexture:
      return 5;
    default:
      return 0;
  }
}

}  // namespace solvanexus
