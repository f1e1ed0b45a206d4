// The X11 screen capturer: the server copies the primary monitor straight
// into frames in shared memory (RENDER onto MIT-SHM pixmaps, which also sets
// alpha), with the DAMAGE extension saying which areas changed since the
// last capture. Without RENDER or shared pixmaps: MIT-SHM reads, else plain
// reads, converted by us.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include "platform/linux/shared_pixel_memory.h"
#include "platform/linux/x11_display.h"
#include "platform/screen_capturer.h"
#include "video/area_scaler.h"

namespace solvanexus {
namespace {

using Clock = std::chrono::steady_clock;

// More changed rectangles than this, or half the screen or more, and one
// whole-screen read is cheaper.
constexpr size_t kMaxCopyRects = 128;
constexpr size_t kMaxTrackedWindows = 128;
// Frames kept for reuse; a buffer is reused once its holders let it go.
constexpr size_t kMaxPooledFrames = 3;
// A buffer further behind than this many rectangles is refreshed whole.
constexpr size_t kMaxStaleRects = 512;

// Thrown inside the fast path; the capture then falls back to the plain
// path. Never leaves the capturer.
struct FastPathFailure {};

// Writes `width` x `height` pixels of `image` (from its top-left corner) to
// `frame` at (x, y) as BGRA with alpha 255. False for a pixel format other
// than 32 bits with 8-bit channels.
bool ConvertPixels(const XImage& image, int width, int height, Frame& frame,
                   int x, int y) {
  if (image.bits_per_pixel != 32) return false;
  const unsigned long masks[3] = {image.blue_mask, image.green_mask,
                                  image.red_mask};
  int shifts[3];
  for (int c = 0; c < 3; ++c) {
    if (std::popcount(masks[c]) != 8) return false;
    shifts[c] = std::countr_zero(masks[c]);
    if ((masks[c] >> shifts[c]) != 0xff) return false;
  }
  const bool native =
      image.byte_order ==
      (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
  const bool plain_bgrx = native && shifts[0] == 0 && shifts[1] == 8 &&
                          shifts[2] == 16 &&
                          std::endian::native == std::endian::little;
  for (int row = 0; row < height; ++row) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(image.data) +
                         size_t(row) * image.bytes_per_line;
    uint8_t* dst = frame.row(y + row) + size_t(x) * 4;
    if (plain_bgrx) {
      for (int i = 0; i < width; ++i) {
        uint32_t value;
        std::memcpy(&value, src + i * 4, 4);
        value |= 0xff000000u;
        std::memcpy(dst + i * 4, &value, 4);
      }
      continue;
    }
    for (int i = 0; i < width; ++i) {
      const uint8_t* p = src + i * 4;
      const uint32_t value =
          image.byte_order == LSBFirst
              ? p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24
              : uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
      for (int c = 0; c < 3; ++c) dst[i * 4 + c] = uint8_t(value >> shifts[c]);
      dst[i * 4 + 3] = 255;
    }
  }
  return true;
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The reply to one XCB request, or null after an error (which is dropped).
template <typename T, typename Cookie>
Reply<T> Answer(T* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                xcb_connection_t* c, Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  Reply<T> reply(read(c, cookie, &error), &std::free);
  std::free(error);
  return reply;
}

// Pixels in a shared segment that the server has attached; with a picture,
// the server also sees them as a 32-bit ARGB pixmap of the frame's size
// (its memory order is the frame's B, G, R, A). Released with the object.
class AttachedPixels {
 public:
  // Attaches the segment of `pixels`; with `format`, also makes the pixmap
  // and its picture. Null when the server refuses or the pixels are not in
  // shared memory.
  static std::unique_ptr<AttachedPixels> Attach(Display* display,
                                                const PixelBuffer& pixels,
                                                const XRenderPictFormat* format,
                                                int width, int height) {
    if (pixels.get_allocator().resource() != SharedPixelMemory()) {
      return nullptr;
    }
    const SharedSegment segment = SharedSegmentOf(pixels.data());
    std::unique_ptr<AttachedPixels> attached(new AttachedPixels(display));
    attached->segment_ = {0, segment.id, segment.base, False};
    attached->offset_ = segment.offset;
    X11ErrorTrap trap(display);
    if (!XShmAttach(display, &attached->segment_)) return nullptr;
    attached->attached_ = true;
    if (format != nullptr) {
      attached->pixmap_ = XShmCreatePixmap(
          display, DefaultRootWindow(display),
          const_cast<char*>(reinterpret_cast<const char*>(pixels.data())),
          &attached->segment_, width, height, 32);
      attached->picture_ =
          XRenderCreatePicture(display, attached->pixmap_, format, 0, nullptr);
    }
    if (!trap.Sync()) return nullptr;
    return attached;
  }

  ~AttachedPixels() {
    if (picture_ != 0) XRenderFreePicture(display_, picture_);
    if (pixmap_ != 0) XFreePixmap(display_, pixmap_);
    if (attached_) XShmDetach(display_, &segment_);
  }

  ShmSeg segment() const { return segment_.shmseg; }
  // Where the pixels start in the segment.
  uint32_t offset() const { return uint32_t(offset_); }
  Picture picture() const { return picture_; }

 private:
  explicit AttachedPixels(Display* display) : display_(display) {}

  Display* display_;
  XShmSegmentInfo segment_{};
  int offset_ = 0;
  bool attached_ = false;
  Pixmap pixmap_ = 0;
  Picture picture_ = 0;
};

void CopyRect(const Frame& from, Frame& to, const BoxRect& r) {
  const size_t bytes = size_t(r.right - r.left) * 4;
  for (int y = r.top; y < r.bottom; ++y) {
    std::memcpy(to.row(y) + size_t(r.left) * 4,
                from.row(y) + size_t(r.left) * 4, bytes);
  }
}

class X11ScreenCapturer : public ScreenCapturer {
 public:
  explicit X11ScreenCapturer(const CapturerOptions& options)
      : options_(options), display_(OpenX11Display(options.display)) {
    Display* d = display_.get();
    root_ = DefaultRootWindow(d);
    int event_base = 0, error_base = 0;
    has_randr_ = XRRQueryExtension(d, &randr_event_base_, &error_base);
    if (has_randr_) XRRSelectInput(d, root_, RRScreenChangeNotifyMask);
    // Structure changes of the top-level windows tell when to look for
    // moved windows again; nothing else is asked of the server.
    XSelectInput(d, root_, SubstructureNotifyMask | PropertyChangeMask);
    has_damage_ = XDamageQueryExtension(d, &damage_event_base_, &error_base) &&
                  XFixesQueryExtension(d, &event_base, &error_base);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    has_shm_ = XShmQueryVersion(d, &major, &minor, &pixmaps);
    if (has_shm_ && pixmaps) PrepareServerCopies();
    client_list_atom_ = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
    ReadGeometry();
  }

  ~X11ScreenCapturer() override {
    StopFastPath();
    pool_.clear();
    if (root_picture_ != 0) XRenderFreePicture(display_.get(), root_picture_);
  }

  CaptureResult Capture(const CaptureRequest& request) override {
    ProcessEvents();
    CaptureResult result;
    if (!request.force_plain && Clock::now() >= retry_at_) {
      try {
        CaptureFast(request, result);
        return result;
      } catch (const FastPathFailure&) {
      } catch (const std::exception&) {
      }
      StopFastPath();
      result = {};
      retry_at_ = Clock::now() + options_.retry_delay;
    }
    result.frame = CapturePlain(request.preset);
    result.stage = stage_;
    last_ = result.frame;
    return result;
  }

  FramePtr CapturePlain(QualityPreset preset) override {
    ProcessEvents();
    if (X11ConnectionLost(display_.get())) {
      throw std::runtime_error("Screen DC unavailable");
    }
    if (monitor_.width <= 0 || monitor_.height <= 0) {
      throw std::runtime_error("Screen dimensions unavailable");
    }
    const CaptureDimensions size =
        CaptureSize(monitor_.width, monitor_.height, preset);
    auto frame = std::make_shared<Frame>(NewFrame(size.width, size.height));
    frame->jpeg_quality = PresetInfo(preset).jpeg_quality;
    if (size.width == monitor_.width && size.height == monitor_.height) {
      if (!ReadScreen({{0, 0, size.width, size.height}}, *frame)) {
        throw std::runtime_error("Desktop capture failed");
      }
      return frame;
    }
    if (!unscaled_ || unscaled_->width != monitor_.width ||
        unscaled_->height != monitor_.height) {
      unscaled_ = NewFrame(monitor_.width, monitor_.height);
    }
    if (!ReadScreen({{0, 0, monitor_.width, monitor_.height}}, *unscaled_)) {
      throw std::runtime_error("Desktop capture failed");
    }
    if (!scaler_ || scaler_->source_width() != monitor_.width ||
        scaler_->source_height() != monitor_.height ||
        scaler_->target_width() != size.width ||
        scaler_->target_height() != size.height) {
      scaler_.emplace(monitor_.width, monitor_.height, size.width, size.height);
    }
    scaler_->Scale(unscaled_->pixels.data(), frame->pixels.data(),
                   size_t(size.width) * 4);
    return frame;
  }

  std::vector<MoveCandidate> WindowMoves(int capture_width,
                                         int capture_height) override {
    ProcessEvents();
    return MovesSinceLastLook(capture_width, capture_height);
  }

 private:
  struct PooledFrame {
    std::shared_ptr<Frame> frame;
    // The server's view of the frame, when it copies pictures into it.
    std::unique_ptr<AttachedPixels> server;
    // Areas where this buffer is behind the last published frame.
    std::vector<BoxRect> stale;
    bool all_stale = true;
  };

  // WindowMoves on the events read so far.
  std::vector<MoveCandidate> MovesSinceLastLook(int capture_width,
                                                int capture_height) {
    std::vector<MoveCandidate> moves;
    if (!windows_changed_ && have_windows_) return moves;
    std::map<Window, TileRect> snapshot = WindowSnapshot();
    windows_changed_ = false;
    if (have_windows_ && capture_width == monitor_.width &&
        capture_height == monitor_.height) {
      for (const auto& [window, now] : snapshot) {
        auto before = windows_.find(window);
        if (before == windows_.end()) continue;
        const TileRect& was = before->second;
        if (was.x == now.x && was.y == now.y) continue;
        if (std::optional<MoveCandidate> move = MoveInFrame(was, now)) {
          moves.push_back(*move);
          if (moves.size() == size_t(kMaxMoveCandidates)) break;
        }
      }
    }
    windows_ = std::move(snapshot);
    have_windows_ = true;
    return moves;
  }

  void Fail(CaptureStage stage) {
    stage_ = stage;
    throw FastPathFailure{};
  }

  void Enter(CaptureStage stage) {
    stage_ = stage;
    if (options_.fail_at == stage) throw FastPathFailure{};
  }

  void ProcessEvents() {
    Display* d = display_.get();
    bool geometry_changed = false;
    // The connection is read once; events arriving meanwhile wait for the
    // next capture.
    for (int queued = XEventsQueued(d, QueuedAfterReading); queued > 0;
         --queued) {
      XEvent event;
      XNextEvent(d, &event);
      if (has_damage_ && event.type == damage_event_base_ + XDamageNotify) {
        if (damage_ != 0) {
          NoteDamage(reinterpret_cast<XDamageNotifyEvent&>(event).area);
        }
      } else if (has_randr_ &&
                 event.type == randr_event_base_ + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&event);
        geometry_changed = true;
      } else if (event.type == PropertyNotify) {
        if (event.xproperty.atom == client_list_atom_) windows_changed_ = true;
      } else if (event.type == ConfigureNotify || event.type == MapNotify ||
                 event.type == UnmapNotify || event.type == DestroyNotify ||
                 event.type == ReparentNotify) {
        windows_changed_ = true;
      }
    }
    if (geometry_changed) {
      ReadGeometry();
    }
  }

  void ReadGeometry() {
    const TileRect monitor = PrimaryMonitor(display_.get());
    if (monitor != monitor_) {
      monitor_ = monitor;
      // A new canvas: the cache and every buffer are of the old size.
      has_cache_ = false;
      pool_.clear();
      staging_.reset();
      staging_pixels_.reset();
      unscaled_.reset();
    }
  }

  void CaptureFast(const CaptureRequest& request, CaptureResult& result) {
    Enter(CaptureStage::kInitialize);
    if (!has_damage_ || X11ConnectionLost(display_.get())) {
      Fail(CaptureStage::kInitialize);
    }
    if (damage_ == 0) {
      X11ErrorTrap trap(display_.get());
      // Every drawing operation arrives as an event with its rectangle, so
      // finding what changed costs no request.
      damage_ =
          XDamageCreate(display_.get(), root_, XDamageReportRawRectangles);
      if (!trap.Sync()) Fail(CaptureStage::kInitialize);
      // A new damage object reports the whole screen once; this capture
      // reads it whole anyway.
      ProcessEvents();
      damaged_.clear();
      damage_overflow_ = false;
      has_cache_ = false;
    }

    Enter(CaptureStage::kDimensions);
    const CaptureDimensions size =
        CaptureSize(monitor_.width, monitor_.height, request.preset);
    if (size.width != monitor_.width || size.height != monitor_.height) {
      Fail(CaptureStage::kDimensions);
    }
    const uint32_t quality = PresetInfo(request.preset).jpeg_quality;

    Enter(CaptureStage::kAcquire);
    const bool had_cache = has_cache_ && last_ != nullptr &&
                           last_->width == size.width &&
                           last_->height == size.height;
    if (had_cache && damaged_.empty() && !damage_overflow_) {
      NoNewPicture(request, quality, result);
      return;
    }
    std::vector<BoxRect> changed;
    changed.swap(damaged_);
    // The server keeps a region of its own; empty it (no reply awaited).
    // Sent through XCB, as the reads are: one write carries them all.
    xcb_damage_subtract(XGetXCBConnection(display_.get()), damage_, XCB_NONE,
                        XCB_NONE);

    // The copy list: the changed areas when they are few and small, else
    // the whole screen.
    bool whole =
        !had_cache || damage_overflow_ || changed.size() > kMaxCopyRects;
    damage_overflow_ = false;
    int64_t area = 0;
    for (const BoxRect& r : changed) {
      area += int64_t(r.right - r.left) * (r.bottom - r.top);
    }
    if (area * 2 >= int64_t(size.width) * size.height) whole = true;
    if (whole) changed = {{0, 0, size.width, size.height}};

    Enter(CaptureStage::kTexture);
    const Frame* returned_last = last_.get();
    PooledFrame& target = TakeBuffer(size, whole);
    Frame& frame = *target.frame;
    const bool read = target.server != nullptr && root_picture_ != 0
                          ? CopyOnServer(changed, *target.server)
                          : ReadScreen(changed, frame);
    if (!read) Fail(CaptureStage::kTexture);
    frame.jpeg_quality = quality;
    Publish(target, changed, whole);

    if (had_cache) result.moves = MovesSinceLastLook(size.width, size.height);
    if (!whole && request.reference != nullptr &&
        request.reference == returned_last &&
        request.reference->jpeg_quality == quality) {
      result.hints = changed;
    }
    has_cache_ = true;
    stage_ = CaptureStage::kFastPath;
    result.frame = last_;
    result.fast_path = true;
    result.stage = stage_;
  }

  void NoNewPicture(const CaptureRequest& request, uint32_t quality,
                    CaptureResult& result) {
    if (last_->jpeg_quality != quality) {
      PooledFrame& target =
          TakeBuffer({last_->width, last_->height}, /*whole=*/false);
      target.frame->jpeg_quality = quality;
      Publish(target, {}, false);
    } else if (request.reference == last_.get()) {
      result.unchanged = true;
    }
    stage_ = CaptureStage::kFastPath;
    result.frame = last_;
    result.fast_path = true;
    result.stage = stage_;
  }

  // Adds a damaged root-window rectangle, clipped to the monitor, to the
  // areas to read next; a rectangle inside one already noted adds nothing.
  void NoteDamage(const XRectangle& area) {
    const BoxRect r = {
        std::max(area.x - monitor_.x, 0), std::max(area.y - monitor_.y, 0),
        std::min(area.x + area.width - monitor_.x, monitor_.width),
        std::min(area.y + area.height - monitor_.y, monitor_.height)};
    if (damage_overflow_ || r.left >= r.right || r.top >= r.bottom) return;
    const auto inside = [](const BoxRect& a, const BoxRect& b) {
      return a.left >= b.left && a.top >= b.top && a.right <= b.right &&
             a.bottom <= b.bottom;
    };
    for (const BoxRect& noted : damaged_) {
      if (inside(r, noted)) return;
    }
    std::erase_if(damaged_,
                  [&](const BoxRect& noted) { return inside(noted, r); });
    if (damaged_.size() == kMaxCopyRects) {
      // More than a partial copy takes: the whole screen is read anyway.
      damage_overflow_ = true;
      damaged_.clear();
      return;
    }
    damaged_.push_back(r);
  }

  // A buffer nobody else holds, brought up to the last published picture
  // unless the coming capture overwrites it `whole`.
  PooledFrame& TakeBuffer(CaptureDimensions size, bool whole) {
    PooledFrame* free_buffer = nullptr;
    for (PooledFrame& pooled : pool_) {
      if (pooled.frame.use_count() == 1) {
        free_buffer = &pooled;
        break;
      }
    }
    if (free_buffer == nullptr) {
      if (pool_.size() == kMaxPooledFrames) pool_.erase(pool_.begin());
      pool_.push_back(NewPooledFrame(size));
      free_buffer = &pool_.back();
    }
    // The last holder may have dropped it on another thread.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!whole && last_ != nullptr && last_->width == size.width &&
        last_->height == size.height) {
      if (free_buffer->all_stale) {
        free_buffer->frame->pixels = last_->pixels;
      } else {
        for (const BoxRect& r : free_buffer->stale) {
          CopyRect(*last_, *free_buffer->frame, r);
        }
      }
    }
    free_buffer->stale.clear();
    free_buffer->all_stale = false;
    return *free_buffer;
  }

  // A frame the server copies pictures into; a frame of our own when the
  // server cannot (then no further tries).
  PooledFrame NewPooledFrame(CaptureDimensions size) {
    if (root_picture_ != 0) {
      try {
        auto frame = std::make_shared<Frame>(
            NewFrame(size.width, size.height, SharedPixelMemory()));
        if (auto server =
                AttachedPixels::Attach(display_.get(), frame->pixels,
                                       argb_format_, size.width, size.height)) {
          return {std::move(frame), std::move(server), {}, true};
        }
      } catch (const std::bad_alloc&) {
      }
      XRenderFreePicture(display_.get(), root_picture_);
      root_picture_ = 0;
    }
    return {std::make_shared<Frame>(NewFrame(size.width, size.height)),
            nullptr,
            {},
            true};
  }

  // Makes `target` the last picture; every other buffer falls behind by
  // `changed`.
  void Publish(PooledFrame& target, const std::vector<BoxRect>& changed,
               bool whole) {
    for (PooledFrame& pooled : pool_) {
      if (&pooled == &target || pooled.all_stale) continue;
      if (whole || pooled.stale.size() + changed.size() > kMaxStaleRects) {
        pooled.all_stale = true;
        pooled.stale.clear();
      } else {
        pooled.stale.insert(pooled.stale.end(), changed.begin(), changed.end());
      }
    }
    last_ = target.frame;
  }

  // The server copies `rects` of the monitor into the same places of the
  // frame behind `target`, setting alpha. Every request goes out at once;
  // the pixels are in place when the one answer comes back.
  bool CopyOnServer(const std::vector<BoxRect>& rects,
                    const AttachedPixels& target) {
    xcb_connection_t* c = XGetXCBConnection(display_.get());
    std::vector<xcb_void_cookie_t> copies;
    for (const BoxRect& r : rects) {
      copies.push_back(xcb_render_composite_checked(
          c, XCB_RENDER_PICT_OP_SRC, root_picture_, XCB_NONE, target.picture(),
          int16_t(monitor_.x + r.left), int16_t(monitor_.y + r.top), 0, 0,
          int16_t(r.left), int16_t(r.top), uint16_t(r.right - r.left),
          uint16_t(r.bottom - r.top)));
    }
    // No answer (a lost connection) means the pixels may not be there.
    bool ok =
        Answer(xcb_get_input_focus_reply, c, xcb_get_input_focus(c)) != nullptr;
    for (xcb_void_cookie_t copy : copies) {
      if (xcb_generic_error_t* error = xcb_request_check(c, copy)) {
        std::free(error);
        ok = false;
      }
    }
    return ok;
  }

  // Reads `rects` of the monitor into the same places of `frame`. Through
  // the shared segment every request goes out at once and the replies come
  // back in one round trip; without it, or after an error there, plain reads
  // one by one.
  bool ReadScreen(const std::vector<BoxRect>& rects, Frame& frame) {
    if (has_shm_ && PrepareStaging() && ReadShared(rects, frame)) return true;
    for (const BoxRect& r : rects) {
      const int width = r.right - r.left, height = r.bottom - r.top;
      XImage* image =
          XGetImage(display_.get(), root_, monitor_.x + r.left,
                    monitor_.y + r.top, width, height, AllPlanes, ZPixmap);
      if (image == nullptr) return false;
      const bool ok =
          ConvertPixels(*image, width, height, frame, r.left, r.top);
      XDestroyImage(image);
      if (!ok) return false;
    }
    return true;
  }

  // The areas lie side by side in the staging segment: together they are
  // the whole screen or less than half of it.
  bool ReadShared(const std::vector<BoxRect>& rects, Frame& frame) {
    Display* d = display_.get();
    xcb_connection_t* c = XGetXCBConnection(d);
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    size_t offset = 0;
    for (const BoxRect& r : rects) {
      const int width = r.right - r.left, height = r.bottom - r.top;
      cookies.push_back(xcb_shm_get_image(
          c, root_, int16_t(monitor_.x + r.left), int16_t(monitor_.y + r.top),
          uint16_t(width), uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
          staging_->segment(), uint32_t(staging_->offset() + offset)));
      offset += size_t(width) * height * 4;
    }
    const int screen = DefaultScreen(d);
    bool ok = true;
    offset = 0;
    for (size_t i = 0; i < rects.size(); ++i) {
      const BoxRect& r = rects[i];
      const int width = r.right - r.left, height = r.bottom - r.top;
      // Every reply is taken, also after a failure.
      ok = Answer(xcb_shm_get_image_reply, c, cookies[i]) != nullptr && ok;
      if (ok) {
        XImage* image = XCreateImage(
            d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
            reinterpret_cast<char*>(staging_pixels_->data() + offset), width,
            height, 32, 0);
        ok = image != nullptr &&
             ConvertPixels(*image, width, height, frame, r.left, r.top);
        if (image != nullptr) {
          image->data = nullptr;
          XDestroyImage(image);
        }
      }
      offset += size_t(width) * height * 4;
    }
    return ok;
  }

  // One shared segment holding the whole monitor; false (and no more tries)
  // when the server cannot attach it, e.g. over the network.
  bool PrepareStaging() {
    if (staging_ != nullptr) return true;
    try {
      staging_pixels_.emplace(size_t(monitor_.width) * monitor_.height * 4,
                              SharedPixelMemory());
      staging_ = AttachedPixels::Attach(display_.get(), *staging_pixels_,
                                        nullptr, 0, 0);
    } catch (const std::bad_alloc&) {
    }
    if (staging_ == nullptr) {
      staging_pixels_.reset();
      has_shm_ = false;
    }
    return staging_ != nullptr;
  }

  // The root window as a RENDER picture, the source of the server's copies,
  // when the server has RENDER and a 32-bit ARGB format, and the screen's
  // format carries no alpha of its own (so the copies set alpha to 255).
  void PrepareServerCopies() {
    Display* d = display_.get();
    int event_base = 0, error_base = 0;
    if (std::endian::native != std::endian::little ||
        ImageByteOrder(d) != LSBFirst ||
        !XRenderQueryExtension(d, &event_base, &error_base)) {
      return;
    }
    const XRenderPictFormat* screen_format =
        XRenderFindVisualFormat(d, DefaultVisual(d, DefaultScreen(d)));
    argb_format_ = XRenderFindStandardFormat(d, PictStandardARGB32);
    if (screen_format == nullptr || argb_format_ == nullptr ||
        screen_format->direct.alphaMask != 0) {
      return;
    }
    // Windows on the screen are part of the picture, as in a screen read.
    XRenderPictureAttributes attributes{};
    attributes.subwindow_mode = IncludeInferiors;
    X11ErrorTrap trap(d);
    root_picture_ = XRenderCreatePicture(d, root_, screen_format,
                                         CPSubwindowMode, &attributes);
    if (!trap.Sync()) root_picture_ = 0;
  }

  void StopFastPath() {
    if (damage_ != 0) {
      XDamageDestroy(display_.get(), damage_);
      damage_ = 0;
    }
    has_cache_ = false;
    damaged_.clear();
    damage_overflow_ = false;
  }

  // The viewable top-level windows in root coordinates: the window
  // manager's client list, else the root's children; at most 128.
  std::map<Window, TileRect> WindowSnapshot() {
    Display* d = display_.get();
    std::vector<Window> windows;
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    bool from_client_list = false;
    if (XGetWindowProperty(d, root_, client_list_atom_, 0, kMaxTrackedWindows,
                           False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && type == XA_WINDOW && format == 32 && count > 0) {
      const Window* list = reinterpret_cast<const Window*>(data);
      windows.assign(list, list + count);
      from_client_list = true;
    }
    if (data != nullptr) XFree(data);
    if (!from_client_list) {
      Window root_return, parent;
      Window* children = nullptr;
      unsigned n = 0;
      if (XQueryTree(d, root_, &root_return, &parent, &children, &n)) {
        windows.assign(children, children + n);
      }
      if (children != nullptr) XFree(children);
    }
    // Every question goes out at once and the answers come back in one
    // round trip; a window gone meanwhile answers with an error, not a reply.
    xcb_connection_t* c = XGetXCBConnection(d);
    struct Questions {
      xcb_get_window_attributes_cookie_t attributes;
      xcb_get_geometry_cookie_t geometry;
      xcb_translate_coordinates_cookie_t place;
    };
    std::vector<Questions> questions;
    for (Window window : windows) {
      questions.push_back(
          {xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
           from_client_list ? xcb_translate_coordinates(c, window, root_, 0, 0)
                            : xcb_translate_coordinates_cookie_t{}});
    }
    std::map<Window, TileRect> snapshot;
    for (size_t i = 0; i < windows.size(); ++i) {
      const auto attributes =
          Answer(xcb_get_window_attributes_reply, c, questions[i].attributes);
      const auto geometry =
          Answer(xcb_get_geometry_reply, c, questions[i].geometry);
      const auto place =
          from_client_list
              ? Answer(xcb_translate_coordinates_reply, c, questions[i].place)
              : Reply<xcb_translate_coordinates_reply_t>(nullptr, &std::free);
      if (snapshot.size() == kMaxTrackedWindows || !attributes || !geometry ||
          (from_client_list && !place) ||
          attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
          attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT ||
          geometry->width == 0 || geometry->height == 0) {
        continue;
      }
      const int x = place ? place->dst_x : geometry->x;
      const int y = place ? place->dst_y : geometry->y;
      snapshot[windows[i]] = {x - monitor_.x, y - monitor_.y, geometry->width,
                              geometry->height};
    }
    return snapshot;
  }

  // The part of a moved window whose old and new places both lie in the
  // picture, as a candidate; nullopt when nothing is left.
  std::optional<MoveCandidate> MoveInFrame(const TileRect& was,
                                           const TileRect& now) const {
    const int dx = now.x - was.x, dy = now.y - was.y;
    const int left = std::max({now.x, 0, dx});
    const int top = std::max({now.y, 0, dy});
    const int right =
        std::min({now.x + now.width, monitor_.width, monitor_.width + dx});
    const int bottom =
        std::min({now.y + now.height, monitor_.height, monitor_.height + dy});
    if (left >= right || top >= bottom) return std::nullopt;
    return MoveCandidate{{left, top, right, bottom}, left - dx, top - dy};
  }

  CapturerOptions options_;
  DisplayHandle display_;
  Window root_ = 0;
  bool has_randr_ = false;
  bool has_damage_ = false;
  bool has_shm_ = false;
  int randr_event_base_ = 0;
  int damage_event_base_ = 0;
  Atom client_list_atom_ = 0;
  TileRect monitor_;

  Damage damage_ = 0;
  // Damaged areas (monitor coordinates) since the last fast capture; none
  // inside another. Overflow: more than a partial copy takes.
  std::vector<BoxRect> damaged_;
  bool damage_overflow_ = false;
  // The source of the server's copies, or 0 when it cannot make them.
  Picture root_picture_ = 0;
  const XRenderPictFormat* argb_format_ = nullptr;
  // Where MIT-SHM reads land before conversion (without server copies).
  std::optional<PixelBuffer> staging_pixels_;
  std::unique_ptr<AttachedPixels> staging_;
  bool has_cache_ = false;
  Clock::time_point retry_at_{};
  CaptureStage stage_ = CaptureStage::kNone;

  std::vector<PooledFrame> pool_;
  // The picture the last capture returned.
  FramePtr last_;
  std::optional<Frame> unscaled_;
  std::optional<AreaScaler> scaler_;

  std::map<Window, TileRect> windows_;
  bool have_windows_ = false;
  bool windows_changed_ = true;
};

}  // namespace

std::unique_ptr<ScreenCapturer> MakeScreenCapturer(
    const CapturerOptions& options) {
  return std::make_unique<X11ScreenCapturer>(options);
}

}  // namespace solvanexus
