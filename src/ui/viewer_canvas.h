#ifndef SOLVANEXUS_UI_VIEWER_CANVAS_H_
#define SOLVANEXUS_UI_VIEWER_CANVAS_H_

#include <QCursor>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include "input/input_event.h"
#include "input/viewer_input_events.h"
#include "session/remote_pointer.h"
#include "session/session_stats.h"
#include "video/frame.h"
#include "video/scaled_canvas.h"

namespace solvanexus {

// The picture area of the viewer: the remote (or local preview) picture
// scaled to fit, centred on the dark background, the remote pointer over
// it, and the mouse and keys of a Viewer with control turned into input
// events. Window thread only.
//
// A frame of a session is scaled through the back buffer, so a frame that
// directly follows the one shown re-scales and repaints only the area its
// update changed; other frames (and the local preview) repaint the whole
// picture. Each paint of the picture records its duration ("paint") and,
// for a frame not painted before, the time since it was received ("ui")
// and the painted count in the statistics, when set.
//
// Pointer: while input goes out and the mouse is over the picture, the
// Host's pointer is the local mouse cursor (its shape scaled like the
// picture, hotspot included, or no cursor while the Host hides it);
// otherwise it is drawn into the picture.
//
// Input (only while enabled): moves at most one per 16 ms, buttons inside
// the picture, releases always; the keys the window's key router hands to
// ForwardKey (no shortcut of the program fires meanwhile). A focus loss
// queues a release-all.
class ViewerCanvas : public QWidget {
  Q_OBJECT

 public:
  // Takes one event to queue; `ctrl_held` tells that Ctrl was down.
  using InputSink = std::function<void(const InputEvent&, bool ctrl_held)>;

  explicit ViewerCanvas(QWidget* parent = nullptr);

  void set_stats(SessionStats* stats) { stats_ = stats; }
  void set_input_sink(InputSink sink) { sink_ = std::move(sink); }
  // Turning input on or off queues a release-all.
  void SetInputEnabled(bool enabled);
  bool input_enabled() const { return input_enabled_; }
  // In fullscreen, moves above this line reveal the top bar and are not
  // forwarded; 0 in a window.
  void set_top_band(int height) { top_band_ = height; }

  // Shows `frame`: a session's frame (`session`, through the back buffer,
  // frame numbers counted within `generation`) or a preview frame.
  void ShowFrame(FramePtr frame, bool session, uint64_t generation);
  // Shows no picture, `text` in one line instead.
  void ClearFrame(const QString& text = {});
  const FramePtr& frame() const { return frame_; }
  const QString& text() const { return text_; }

  // The Host's pointer changed.
  void SetPointer(RemotePointer pointer);

  // Sends a key press or release to the Host while input is enabled; true
  // when it was taken.
  bool ForwardKey(QKeyEvent* event);

  // Where the last picture was drawn; empty when none.
  QRect image_rect() const { return image_rect_; }
  // The pointer was drawn into the last picture.
  bool pointer_drawn() const { return pointer_drawn_; }
  // The area the last ShowFrame asked to repaint.
  QRect last_update_area() const { return last_update_area_; }

 signals:
  // The mouse moved to `position` (before any forwarding).
  void MouseMoved(QPoint position);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QRect FitRect() const;
  // Draws the picture into `painter`; false when there is none.
  bool DrawPicture(QPainter& painter);
  void DrawPointer(QPainter& painter);
  QRect PointerRect() const;
  // Sets the local cursor to the Host's pointer where that applies; true
  // when it does.
  bool UpdateCursor(QPoint position);
  bool MouseOverPicture() const;
  // Forwards a mouse message; true when handled.
  bool ForwardMouse(PointerMessage message, QPoint position);
  void Queue(const InputEvent& event, bool ctrl_held);

  SessionStats* stats_ = nullptr;
  InputSink sink_;
  bool input_enabled_ = false;
  int top_band_ = 0;

  FramePtr frame_;
  bool session_frame_ = false;
  uint64_t generation_ = 0;
  FramePtr last_painted_;
  QString text_;
  ScaledBackBuffer back_buffer_;
  QImage scaled_;
  QRect image_rect_;
  QRect last_update_area_;

  RemotePointer pointer_;
  QImage pointer_image_;  // Of pointer_.icon.
  bool pointer_drawn_ = false;
  QRect pointer_rect_;  // Where it was drawn.
  // The cursor made for this icon at this drawn size.
  SharedPointerIcon cursor_icon_;
  QSize cursor_size_;
  QCursor cursor_;

  PointerMapper mapper_;
  // The code each key now held went out with, by its hardware scan code.
  std::unordered_map<quint32, uint16_t> held_keys_;
  // The mouse, as the last move over the canvas left it.
  static constexpr QPoint kNowhere{-1, -1};
  QPoint mouse_position_ = kNowhere;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_VIEWER_CANVAS_H_
