/*
 * Computes, from one snapshot of the window's state, every rectangle the main window uses: whether
 * the dashboard, account page, top bar and view are shown, and a rectangle for each placed
 * control. A control with no rectangle is hidden. The content column is centred in the client
 * width and capped at kContentWidth. Dashboard controls are given in column coordinates through X,
 * Y and R, which add the column's left edge and the vertical shift. The function keeps no state
 * between calls.
 */
#include "ui/dashboard_layout.h"

#include <algorithm>

namespace solvanexus {

DashboardLayout LayOutDashboard(const LayoutInput& in) {
  DashboardLayout out;
  const int width = in.client.width();
  const int height = in.client.height();
  // The column is the client width capped at 1180, centred. For example, a width of 1400 gives
  // left 110 and right 1290; a width of 1000 gives left 0 and a 1000-pixel column.
  const int column = std::min(width, kContentWidth);
  out.left = std::max(0, (width - kContentWidth) / 2);
  out.right = out.left + column;
  auto set = [&out](Ctl ctl, QRect rect) {
    out.controls[static_cast<size_t>(ctl)] = rect;
  };

  out.account_page = in.account_open;
  // The dashboard shows when the account page is closed and either no view is active or the
  // settings are drawn over the view.
  out.dashboard =
      !in.account_open && (!in.view_active || in.settings_over_view);
  // In fullscreen the bar stays hidden unless it has been revealed or the settings are open over
  // the view.
  out.top_bar =
      in.view_active && !in.account_open &&
      (!in.fullscreen || in.top_bar_revealed || in.settings_over_view);
  out.view = in.view_active && !in.account_open && !in.settings_over_view;
  if (out.view) {
    // Fullscreen gives the view the whole client area; otherwise the view starts under the
    // 54-pixel bar, and its height is clamped at zero on a tiny window.
    const int top = in.fullscreen ? 0 : kTopBarHeight;
    out.view_area = QRect(0, top, width, std::max(0, height - top));
  }
  if (out.top_bar) {
    // Spacious, or closed up to the buttons' texts so that the status text
    // after them is never cut at the usual widths.
    struct Slot {
      Ctl ctl;
      int x, width, compact_x, compact_width;
    };
    static constexpr Slot kSlots[] = {
        {Ctl::kFullscreen, 12, 186, 12, 170},
        {Ctl::kSettings, 210, 170, 190, 165},
        {Ctl::kEnd, 394, 225, 363, 150},
        {Ctl::kChat, 632, 100, 521, 60},
        {Ctl::kExchange, 740, 120, 589, 128},
        {Ctl::kDiagnostics, 870, 160, 725, 150},
    };
    // The spacious row ends at 870 + 160 = 1030. For example, a 300-pixel text needs 1030 + 12 +
    // 300 + 12 = 1354 > 1200, so the buttons close up. An unknown width (0) never compacts.
    const bool compact = in.top_bar_text_width > 0 &&
                         870 + 160 + 12 + in.top_bar_text_width + 12 > width;
    // Each button is cut so that it ends at least 10 pixels before the right edge, or gets width 0
    // past it. y 8 with height 36 sits inside the 54-pixel bar.
    for (const Slot& slot : kSlots) {
      const int x = compact ? slot.compact_x : slot.x;
      const int w = compact ? slot.compact_width : slot.width;
      set(slot.ctl, {x, 8, std::min(w, std::max(0, width - 10 - x)), 36});
    }
    // This relies on the loop above having set kDiagnostics. In the spacious layout right() is
    // 1029, so the text starts at 1042.
    const int text_left = out.at(Ctl::kDiagnostics)->right() + 1 + 12;
    out.top_bar_text =
        QRect(text_left, 0, std::max(0, width - 12 - text_left), kTopBarHeight);
  }

  // The account page returns early, so none of the dashboard controls get a rectangle and all of
  // them stay hidden.
  if (out.account_page) {
    const int right = out.right;
    set(Ctl::kBack, {out.X(24), 48, 160, 34});
    set(Ctl::kAccount, {right - 225, 48, 100, 34});
    if (in.signed_in) set(Ctl::kSignOut, {right - 338, 48, 89, 34});
    // The 400-pixel card is centred in the column; in a 1180 column it starts 390 pixels past the
    // column's left edge.
    out.account_card = QRect(out.left + (column - 400) / 2, 120, 400, 448);
    return out;
  }
  // A plain active view places only the top bar buttons.
  if (!out.dashboard) return out;

  // With the settings over a view, the dashboard moves down 54 pixels under the top bar.
  out.shift = in.view_active && in.settings_over_view ? kTopBarHeight : 0;
  // `right` is the column's width, not out.right, because R already adds the left edge.
  const int right = column;  // Column coordinates from here on.
  // Sidebar.
  if (!in.own_id_unavailable) set(Ctl::kCopyId, out.R(232, 98, 40, 28));
  // Internet mode shows the ID field. A LAN session reuses the kOwnId slot for its IP, and an idle
  // LAN shows the IP selector instead.
  if (in.internet) {
    if (!in.own_id_unavailable) set(Ctl::kOwnId, out.R(24, 132, 248, 44));
  } else if (in.session_running) {
    set(Ctl::kOwnId, out.R(30, 146, 236, 34));
  } else {
    set(Ctl::kLocalIp, out.R(30, 146, 236, 34));
  }
  set(Ctl::kOwnCode, out.R(24, 222, 154, 44));
  set(Ctl::kCopyCode, out.R(190, 222, 82, 44));
  // The share button is hidden while a view is active.
  if (!in.view_active) set(Ctl::kShare, out.R(24, 292, 248, 46));
  set(Ctl::kMode, out.R(24, 394, 248, 36));
  // Access rights exist only in an idle LAN.
  if (!in.internet && !in.session_running) {
    set(Ctl::kLocalUsers, out.R(24, 458, 248, 34));
  }
  // On a low window the lower buttons move up into the gap the Internet
  // mode leaves (no "Права доступа").
  const int lift =
      in.internet || in.session_running ? std::clamp(700 - height, 0, 42) : 0;
  // With height 680, lift is 20; at 640 it is 42, which moves the settings button from 500 to 458,
  // the slot access rights would take.
  if (!out.top_bar) set(Ctl::kSettings, out.R(24, 500 - lift, 248, 34));
  set(Ctl::kClubPc, out.R(24, 542 - lift, 248, 34));
  set(Ctl::kAccount, out.R(24, 584 - lift, 248, 34));
  if (in.signed_in) set(Ctl::kSignOut, out.R(24, 626 - lift, 248, 30));

  // The partner card.
  set(Ctl::kPartnerId, out.R(342, 146, right - 634, 44));
  set(Ctl::kPartnerCode, out.R(right - 260, 146, 204, 44));
  set(Ctl::kConnect, out.R(342, 222, 200, 44));
  set(Ctl::kFavourite, out.R(558, 222, 190, 44));

  // Settings replace the tabs and address list in the same area.
  out.settings_block = in.settings_open || in.settings_over_view;
  if (out.settings_block) {
    set(Ctl::kQuality, out.R(330, 342, 360, 36));
    set(Ctl::kAutostart, out.R(330, 386, 300, 34));
    set(Ctl::kStartInTray, out.R(640, 386, 240, 34));
    set(Ctl::kVideoTest, out.R(330, 436, 180, 36));
    set(Ctl::kMyScreen, out.R(522, 436, 180, 36));
  } else {
    set(Ctl::kRecentTab, out.R(322, 296, 142, 40));
    set(Ctl::kFavouritesTab, out.R(472, 296, 142, 40));
    // The list runs down to 126 pixels above the bottom, clamped to 120..184. For example, height
    // 800 gives 800 - 126 - 354 = 320, so 184; height 640 gives 160.
    if (!in.list_empty) {
      set(Ctl::kRemoveEntry, out.R(right - 206, 296, 174, 40));
      // Above the session line: "Завершить • F12" at height - 118.
      set(Ctl::kAddressList,
          out.R(322, 354, right - 354,
                std::clamp(height - 126 - out.Y(354), 120, 184)));
    }
  }

  // The session line above the status strip.
  if (!out.top_bar) set(Ctl::kEnd, {out.X(right - 249), height - 118, 225, 36});
  // Allow and deny share the session line, measured from the bottom, so they use X but not Y.
  if (in.approval_waiting) {
    set(Ctl::kAllow, {out.X(330), height - 118, 150, 36});
    set(Ctl::kDeny, {out.X(490), height - 118, 150, 36});
  }
  return out;
}

}  // namespace solvanexus
