#ifndef SOLVANEXUS_UI_POINTER_IMAGE_H_
#define SOLVANEXUS_UI_POINTER_IMAGE_H_

#include <QImage>

#include "platform/pointer_source.h"

namespace solvanexus {

// The Host's pointer shape as a premultiplied ARGB picture, top row first.
// A colour shape keeps its alpha (pixels whose AND bit is set are clear when
// the shape has no alpha at all); a monochrome shape paints AND 0 / XOR 0
// black, AND 0 / XOR 1 white, AND 1 / XOR 0 clear, and AND 1 / XOR 1
// (invert the screen, which a picture cannot do) black. Window thread.
QImage PointerIconImage(const PointerIcon& icon);

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_POINTER_IMAGE_H_
