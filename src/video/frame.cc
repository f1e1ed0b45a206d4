#include "video/frame.h"

namespace solvanexus {

Frame NewFrame(int width, int height) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(size_t(width) * height * 4);
  return frame;
}

bool IsValidCanvasSize(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxCanvasSide &&
         height <= kMaxCanvasSide && width * height <= kMaxCanvasPixels;
}

bool IsValidFrame(const Frame& frame) {
  return IsValidCanvasSize(frame.width, frame.height) &&
         frame.pixels.size() == size_t(frame.width) * frame.height * 4;
}

}  // namespace solvanexus
