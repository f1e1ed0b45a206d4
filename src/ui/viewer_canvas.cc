/*
 * Shows a remote screen and sends local input for it. ShowFrame stores a frame and asks for a
 * repaint of the smallest area it can justify. paintEvent fits the picture, draws it and then the
 * remote pointer, and records image_rect_ and pointer_rect_, which the mouse mapping, cursor and
 * later partial updates read. With input enabled, the remote pointer shows as the local cursor
 * over the picture and as a drawn image elsewhere. Mouse and key events become InputEvents passed
 * to the sink, and a release-all goes out whenever input is switched or focus is lost.
 */
#include "ui/viewer_canvas.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <chrono>

#include "input/qt_key_virtual_keys.h"
#include "ui/pointer_image.h"
#include "ui/ui_style.h"

namespace solvanexus {
namespace {

using SteadyClock = std::chrono::steady_clock;

QRect ToQRect(const TileRect& r) { return QRect(r.x, r.y, r.width, r.height); }

// Only left and right buttons are sent; any other gives nullopt, and the event goes to QWidget.
std::optional<PointerMessage> ButtonMessage(Qt::MouseButton button, bool down) {
  if (button == Qt::LeftButton) {
    return down ? PointerMessage::kLeftDown : PointerMessage::kLeftUp;
  }
  if (button == Qt::RightButton) {
    return down ? PointerMessage::kRightDown : PointerMessage::kRightUp;
  }
  return std::nullopt;
}

}  // namespace

ViewerCanvas::ViewerCanvas(QWidget* parent) : QWidget(parent) {
  // The paint fills its own background, so no prior erase is needed; tracking delivers moves with
  // no button down.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

void ViewerCanvas::SetInputEnabled(bool enabled) {
  // Exactly one release-all per change: when turning off it goes out before the flag drops, and
  // when turning on after the flag rises.
  if (enabled == input_enabled_) return;
  if (input_enabled_) Queue({InputAction::kReleaseAll, 0, 0, 0}, false);
  input_enabled_ = enabled;
  if (input_enabled_) Queue({InputAction::kReleaseAll, 0, 0, 0}, false);
  UpdateCursor(mouse_position_);
}

QRect ViewerCanvas::FitRect() const {
  // No frame or a zero-size widget gives an empty rect, and paintEvent then shows the text.
  if (!frame_) return {};
  return ToQRect(
      FitVideoRect({0, 0, width(), height()}, frame_->width, frame_->height));
}

void ViewerCanvas::ShowFrame(FramePtr frame, bool session,
                             uint64_t generation) {
  // The previous frame is kept so the new one can be compared with it after frame_ is replaced.
  const FramePtr previous = frame_;
  const bool same_count =
      session && session_frame_ && generation == generation_ && previous &&
      previous->width == frame->width && previous->height == frame->height;
  frame_ = std::move(frame);
  session_frame_ = session;
  generation_ = generation;
  // A frame replaces any message set by ClearFrame.
  text_.clear();
  const QRect fit = FitRect();
  QRect area = fit;
  // A partial repaint needs the same session stream, generation and size, the same placement as
  // the last paint, the next frame number, and 1 to kMaxPartialRepaintRects dirty rects. Example:
  // frame 42 after 41 with 3 rects repaints only their scaled bounding box; 44 after 42 repaints
  // the whole picture.
  if (same_count && fit == image_rect_ &&
      frame_->frame_number == previous->frame_number + 1 &&
      !frame_->dirty.empty() &&
      frame_->dirty.size() <= kMaxPartialRepaintRects) {
    const BoxRect box =
        ScaledDirtyArea(frame_->dirty, frame_->width, frame_->height,
                        fit.width(), fit.height());
    area = QRect(fit.x() + box.left, fit.y() + box.top, box.right - box.left,
                 box.bottom - box.top);
  } else if (!image_rect_.isEmpty() && image_rect_ != fit) {
    area = rect();  // The picture moved: the background shows again.
  }
  last_update_area_ = area;
  update(area);
}

void ViewerCanvas::ClearFrame(const QString& text) {
  frame_.reset();
  // A later frame then counts again as newly painted in the stats.
  last_painted_.reset();
  text_ = text;
  last_update_area_ = rect();
  update();
}

void ViewerCanvas::SetPointer(RemotePointer pointer) {
  // The image is rebuilt only when the icon differs; a move alone reuses it.
  if (pointer.icon != pointer_.icon) {
    pointer_image_ = pointer.icon ? PointerIconImage(*pointer.icon) : QImage();
  }
  pointer_ = std::move(pointer);
  const bool cursor = UpdateCursor(mouse_position_);
  // When the local cursor does not stand for the pointer, or the pointer was drawn last paint, the
  // old and new places are both repainted.
  if (!cursor || pointer_drawn_) {
    // Only where the pointer was and where it goes.
    update(pointer_rect_);
    update(PointerRect());
  }
}

QRect ViewerCanvas::PointerRect() const {
  // Empty before the first painted picture; clipped to it.
  if (image_rect_.isEmpty()) return {};
  const auto place =
      PlaceRemotePointer(pointer_, image_rect_.x(), image_rect_.y(),
                         image_rect_.width(), image_rect_.height());
  if (!place) return {};
  return QRect(place->left, place->top, place->width, place->height) &
         image_rect_;
}

bool ViewerCanvas::MouseOverPicture() const {
  return image_rect_.contains(mouse_position_);
}

bool ViewerCanvas::UpdateCursor(QPoint position) {
  // A hidden remote pointer over the picture blanks the local cursor.
  const bool applies = input_enabled_ && pointer_.valid && pointer_.icon &&
                       image_rect_.contains(position);
  if (!applies) {
    unsetCursor();
    return false;
  }
  if (!pointer_.visible) {
    setCursor(Qt::BlankCursor);
    return true;
  }
  const auto place =
      PlaceRemotePointer(pointer_, image_rect_.x(), image_rect_.y(),
                         image_rect_.width(), image_rect_.height());
  const QSize size(place->width, place->height);
  // The cursor is cached by icon and size and rebuilt only when either changes.
  if (cursor_icon_ != pointer_.icon || cursor_size_ != size) {
    const PointerIcon& icon = *pointer_.icon;
    // The hotspot scales from the remote screen to the picture. Example: picture 960 wide, screen
    // 1920, hotspot_x 10 gives 5, clamped to the cursor width minus one.
    const int64_t hot_x =
        int64_t(image_rect_.width()) * icon.hotspot_x / pointer_.screen_width;
    const int64_t hot_y =
        int64_t(image_rect_.height()) * icon.hotspot_y / pointer_.screen_height;
    cursor_ =
        QCursor(QPixmap::fromImage(pointer_image_.scaled(
                    size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                int(std::min<int64_t>(hot_x, size.width() - 1)),
                int(std::min<int64_t>(hot_y, size.height() - 1)));
    cursor_icon_ = pointer_.icon;
    cursor_size_ = size;
  }
  setCursor(cursor_);
  return true;
}

void ViewerCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), ui_colour::kViewBackground);
  // Cleared each paint; only DrawPicture and DrawPointer set them again.
  image_rect_ = {};
  pointer_drawn_ = false;
  if (!DrawPicture(painter)) {
    // One line at the top left.
    const QRect line(40, 20, width() - 56, 45);
    painter.setFont(TextFont());
    painter.setPen(ui_colour::kViewText);
    painter.drawText(
        line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        painter.fontMetrics().elidedText(text_, Qt::ElideRight, line.width()));
    return;
  }
  DrawPointer(painter);
}

bool ViewerCanvas::DrawPicture(QPainter& painter) {
  const QRect fit = FitRect();
  if (fit.isEmpty()) return false;
  image_rect_ = fit;
  const auto start = SteadyClock::now();
  bool drawn = false;
  // Session frames with a non-zero number go through the back buffer into scaled_, allocated again
  // only when the fitted size changes; a refusal falls back to scaling the frame's own pixels.
  if (session_frame_ && frame_->frame_number != 0) {
    if (scaled_.size() != fit.size()) {
      scaled_ = QImage(fit.size(), QImage::Format_RGB32);
    }
    // The row stride comes from the image, which may pad rows.
    const BgraView target{scaled_.bits(), scaled_.width(), scaled_.height(),
                          size_t(scaled_.bytesPerLine())};
    drawn = !scaled_.isNull() &&
            back_buffer_.RepaintScaled(*frame_, generation_, target) !=
                RepaintResult::kRefused;
    if (drawn) painter.drawImage(fit.topLeft(), scaled_);
  }
  if (!drawn) {
    // The frame's B, G, R, A bytes read as 32-bit pixels with the alpha
    // ignored.
    const QImage source(frame_->pixels.data(), frame_->width, frame_->height,
                        frame_->width * 4, QImage::Format_RGB32);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fit, source);
  }
  const auto now = SteadyClock::now();
  // The draw time is always recorded; the wait since receipt only once per distinct frame, and a
  // negative wait counts as 0.
  if (stats_) {
    RecordTiming(
        stats_->gdi_copy,
        std::chrono::duration_cast<std::chrono::microseconds>(now - start)
            .count());
    if (frame_ != last_painted_) {
      ++stats_->unique_frames_painted;
      const int64_t waited =
          std::chrono::duration_cast<std::chrono::microseconds>(
              now.time_since_epoch())
              .count() -
          static_cast<int64_t>(frame_->received_us);
      RecordTiming(stats_->ui_wait, uint64_t(std::max<int64_t>(waited, 0)));
    }
  }
  last_painted_ = frame_;
  return true;
}

void ViewerCanvas::DrawPointer(QPainter& painter) {
  pointer_rect_ = {};
  // Nothing is drawn when there is no image or when the local cursor already stands for the
  // pointer.
  if (pointer_image_.isNull() || (input_enabled_ && MouseOverPicture())) {
    return;
  }
  const auto place =
      PlaceRemotePointer(pointer_, image_rect_.x(), image_rect_.y(),
                         image_rect_.width(), image_rect_.height());
  if (!place) return;
  painter.save();
  painter.setClipRect(image_rect_, Qt::IntersectClip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect target(place->left, place->top, place->width, place->height);
  painter.drawImage(target, pointer_image_);
  painter.restore();
  // Saved clipped so that the next pointer update repaints only where it was visible.
  pointer_rect_ = target & image_rect_;
  pointer_drawn_ = true;
}

void ViewerCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The fitted picture depends on the widget size, so everything is repainted.
  update();
}

void ViewerCanvas::Queue(const InputEvent& event, bool ctrl_held) {
  // With no sink the event is dropped.
  if (sink_) sink_(event, ctrl_held);
}

bool ViewerCanvas::ForwardMouse(PointerMessage message, QPoint position) {
  // False lets the caller pass the event to QWidget.
  if (!input_enabled_) return false;
  // Moves in the top band are swallowed: reported as handled but never sent.
  if (message == PointerMessage::kMove && position.y() < top_band_) {
    return true;
  }
  const bool down = message == PointerMessage::kLeftDown ||
                    message == PointerMessage::kRightDown;
  // A press on the picture takes focus so keys come to this canvas.
  if (down && image_rect_.contains(position)) setFocus(Qt::MouseFocusReason);
  const PictureRect picture{image_rect_.x(), image_rect_.y(),
                            image_rect_.width(), image_rect_.height()};
  // The mapper may yield no event for a message; then nothing is queued.
  if (auto input = mapper_.Map(message, position.x(), position.y(), picture,
                               SteadyClock::now())) {
    Queue(*input, false);
  }
  return true;
}

void ViewerCanvas::mouseMoveEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  mouse_position_ = position;
  emit MouseMoved(position);
  const bool over = UpdateCursor(position);
  // The drawn pointer gives way to the local cursor and comes back.
  if (over == pointer_drawn_ && !PointerRect().isEmpty()) {
    update(PointerRect());
  }
  if (!ForwardMouse(PointerMessage::kMove, position)) {
    QWidget::mouseMoveEvent(event);
  }
}

void ViewerCanvas::mousePressEvent(QMouseEvent* event) {
  const auto message = ButtonMessage(event->button(), true);
  if (!message || !ForwardMouse(*message, event->position().toPoint())) {
    QWidget::mousePressEvent(event);
  }
}

void ViewerCanvas::mouseReleaseEvent(QMouseEvent* event) {
  const auto message = ButtonMessage(event->button(), false);
  if (!message || !ForwardMouse(*message, event->position().toPoint())) {
    QWidget::mouseReleaseEvent(event);
  }
}

bool ViewerCanvas::event(QEvent* event) {
  // Keys for the Host are not the program's shortcuts.
  if (input_enabled_ && event->type() == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

bool ViewerCanvas::ForwardKey(QKeyEvent* event) {
  if (!input_enabled_) return false;
  const bool down = event->type() == QEvent::KeyPress;
  // A repeat arrives as a release and a press; only the press is sent, as another down.
  if (!down && event->isAutoRepeat()) return true;  // Repeats press again.
  uint16_t key = QtKeyToVirtualKey(
      event->key(), event->modifiers().testFlag(Qt::KeypadModifier));
  // A release goes out with the code its press went out with: the keymap
  // can give the release another key value (a layout switch while the key
  // is down, a keycode remapped meanwhile), and a Host key left down would
  // repeat for ever.
  if (const quint32 scan = event->nativeScanCode(); scan != 0) {
    // A zero scan code is not tracked, and a press with key 0 is not remembered.
    if (down) {
      if (key != 0) held_keys_[scan] = key;
    } else if (const auto held = held_keys_.find(scan);
               held != held_keys_.end()) {
      key = held->second;
      held_keys_.erase(held);
    }
  }
  if (auto input = KeyInputEvent(key, down)) {
    // The Ctrl state goes with each key event.
    Queue(*input, event->modifiers().testFlag(Qt::ControlModifier));
  }
  return true;
}

void ViewerCanvas::leaveEvent(QEvent* event) {
  // The sentinel lies outside any picture, so the local cursor is unset and the drawn pointer
  // returns.
  mouse_position_ = kNowhere;
  UpdateCursor(mouse_position_);
  if (!PointerRect().isEmpty()) update(PointerRect());
  QWidget::leaveEvent(event);
}

void ViewerCanvas::focusOutEvent(QFocusEvent* event) {
  // Keys and buttons down on the Host are released, and the held-key table is emptied, since their
  // releases will not reach this canvas.
  if (input_enabled_) Queue({InputAction::kReleaseAll, 0, 0, 0}, false);
  held_keys_.clear();
  QWidget::focusOutEvent(event);
}

}  // namespace solvanexus
