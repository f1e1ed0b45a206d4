#ifndef SOLVANEXUS_UI_DASHBOARD_LAYOUT_H_
#define SOLVANEXUS_UI_DASHBOARD_LAYOUT_H_

#include <QRect>
#include <QSize>
#include <array>
#include <optional>

namespace solvanexus {

// The child controls of the main window that the layout places.
enum class Ctl {
  kShare,          // "Предоставить доступ"
  kConnect,        // "Подключиться"
  kEnd,            // "Завершить • F12"
  kAllow,          // "Разрешить"
  kDeny,           // "Отказать"
  kCopyCode,       // "Копия"
  kBack,           // "Подключение" (account page)
  kSettings,       // "Настройки" / "Скрыть настройки"
  kClubPc,         // "ПК клуба"
  kFullscreen,     // "На весь экран • F11" / "Выйти • F11"
  kAccount,        // "Аккаунт"
  kSignOut,        // "Выйти"
  kLocalUsers,     // "Права доступа"
  kRecentTab,      // "Недавние"
  kFavouritesTab,  // "Избранное"
  kFavourite,      // "☆ Избранное"
  kRemoveEntry,    // "Убрать из списка"
  kCopyId,         // copy glyph
  kAddressList,    // the address book list
  kChat,           // "Чат"
  kExchange,       // "Файлы / текст"
  kDiagnostics,    // "Диагностика · F9"
  kVideoTest,      // "Тест видео"
  kMyScreen,       // "Мой экран"
  kAutostart,      // "Запускать при входе в систему"
  kStartInTray,    // "Запускать в трее"
  kLocalIp,        // local IPv4 selector (LAN, idle)
  kOwnId,          // this computer's ID (three blocks) or IP (LAN session)
  kOwnCode,        // this computer's one-time code (two blocks)
  kPartnerId,      // the partner's ID (three blocks)
  kPartnerCode,    // the partner's code (two blocks)
  kQuality,        // quality box
  kMode,           // connection mode box (always disabled)
  kCount,
};

// What the layout depends on.
struct LayoutInput {
  QSize client{1200, 800};
  bool internet = true;
  bool session_running = false;
  bool view_active = false;
  bool settings_open = false;
  bool settings_over_view = false;
  bool account_open = false;
  bool signed_in = false;
  bool approval_waiting = false;
  bool list_empty = true;
  // Internet mode without an ID to offer: the ID field and its copy button
  // give way to the painted notice.
  bool own_id_unavailable = false;
  bool favourites_tab = false;
  bool fullscreen = false;
  bool top_bar_revealed = false;
  // The widest text the top bar shows after its buttons (0: not known);
  // when it would not fit the buttons close up to their texts.
  int top_bar_text_width = 0;
};

// Where everything goes, in client pixels. A control without a rectangle is
// hidden.
struct DashboardLayout {
  // The content column: at most 1180 pixels wide, centred.
  int left = 0;
  int right = 0;  // Absolute x of the column's right edge.
  int shift = 0;  // 54 while settings are open over an active view.
  bool dashboard = false;
  bool account_page = false;
  bool settings_block = false;  // Settings instead of the address book.
  bool top_bar = false;         // The 54-pixel bar of an active view.
  bool view = false;            // The view area shows the image.
  QRect view_area;
  QRect account_card;
  QRect top_bar_text;  // After the top bar's last button.
  std::array<std::optional<QRect>, static_cast<size_t>(Ctl::kCount)> controls;

  const std::optional<QRect>& at(Ctl ctl) const {
    return controls[static_cast<size_t>(ctl)];
  }
  // A point or rectangle given in column coordinates (x from the column's
  // left, y shifted under an open settings panel).
  int X(int x) const { return left + x; }
  int Y(int y) const { return y + shift; }
  QRect R(int x, int y, int w, int h) const { return {X(x), Y(y), w, h}; }
};

// The layout of the main window for `input`: the dashboard (sidebar, the
// partner card, settings or address book, status strip), the account page,
// or the top bar and view of an active view.
DashboardLayout LayOutDashboard(const LayoutInput& input);

inline constexpr int kContentWidth = 1180;
inline constexpr int kSidebarWidth = 296;
inline constexpr int kTopBarHeight = 54;
inline constexpr int kStatusStripHeight = 60;
inline constexpr QSize kInitialWindowSize{1200, 800};
inline constexpr QSize kMinimumWindowSize{1000, 720};
// The least client height the dashboard fits into (compacted below 700): a
// screen of 1280 x 720 with a panel and a title bar leaves about this much.
inline constexpr int kLeastClientHeight = 640;

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_DASHBOARD_LAYOUT_H_
