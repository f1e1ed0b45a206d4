// The painting of the main window: background, dashboard or account page,
// view area and top bar. Controls draw themselves on top.
#include <QPainter>

#include "ui/main_window.h"
#include "ui/ui_style.h"

namespace solvanexus {
namespace {

// Height of the account page's header strip; its separator is the strip's last row.
constexpr int kAccountHeaderHeight = 100;

// The text is elided with a trailing ellipsis to the box width and forced onto one line, so it
// never wraps or runs past the box.
void Text(QPainter& painter, const QRect& box, const QFont& font,
          const QColor& colour, const QString& text,
          int flags = Qt::AlignLeft | Qt::AlignVCenter) {
  painter.setFont(font);
  painter.setPen(colour);
  const QString shown =
      QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
  painter.drawText(box, flags | Qt::TextSingleLine, shown);
}

// The rounded frame behind a field: blue while the field has the focus.
void PaintField(QPainter& painter, const QRect& box, bool focused) {
  // The half-pixel inset puts the 1-pixel anti-aliased border on pixel centres inside the box.
  PaintRoundRect(painter, QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8,
                 ui_colour::kEditFill,
                 focused ? ui_colour::kFocusedField : ui_colour::kField);
}

void PaintCard(QPainter& painter, const QRect& box, qreal radius,
               const QColor& border = ui_colour::kCardBorder) {
  PaintRoundRect(painter, QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), radius,
                 ui_colour::kCardFill, border);
}

}  // namespace

void MainWindow::PaintClient(QPainter& painter) {
  const DashboardLayout& l = layout_;
  const int width = this->width();
  const int height = this->height();
  // The column's width; offsets like right - 634 below mirror the layout's column coordinates.
  const int right = l.right - l.left;  // Column coordinates.
  // The whole window is filled first; everything after paints over it.
  painter.fillRect(rect(), ui_colour::kBackground);
  const QFont text_font = TextFont();
  const QFont heading_font = HeadingFont();
  const QFont title_font = TitleFont();

  if (l.dashboard) {
    // Sidebar.
    painter.fillRect(QRect(l.X(0), l.Y(0), kSidebarWidth, height),
                     ui_colour::kCardFill);
    // The separator takes the sidebar's last two pixel columns (294 and 295 of 296).
    painter.fillRect(QRect(l.X(294), l.Y(0), 2, height), ui_colour::kSeparator);
    PaintRoundRect(painter, QRectF(l.X(24), l.Y(26), 32, 32), 8,
                   ui_colour::kText, ui_colour::kText);
    Text(painter, l.R(24, 26, 32, 32), heading_font, ui_colour::kAccent,
         QStringLiteral("S"), Qt::AlignCenter);
    Text(painter, l.R(68, 20, 220, 46), title_font, ui_colour::kText,
         QStringLiteral("Solvanexus"));
    // This follows the layout: in Internet mode, a missing kOwnId rectangle means no ID to offer.
    // The label then uses the full 248 pixels; otherwise it stops at 228, before the copy button
    // at 232.
    const bool unavailable = internet_ && !l.at(Ctl::kOwnId);
    // The label turns to the danger colour only when the public route is marked unavailable.
    const bool reason =
        internet_ && route_state_ == PublicRouteState::kUnavailable;
    Text(painter, l.R(24, 98, unavailable ? 248 : 204, 28), text_font,
         reason ? ui_colour::kDanger : ui_colour::kSecondary, OwnIdLabel());
    // The notice takes the rectangle the layout would give kOwnId in Internet mode.
    if (unavailable) {
      const QRect box = l.R(24, 132, 248, 44);
      PaintField(painter, box, false);
      Text(painter, box, text_font, ui_colour::kSecondary,
           Utf8("Интернет-ID недоступен"), Qt::AlignCenter);
    }
    Text(painter, l.R(24, 188, 248, 28), text_font, ui_colour::kSecondary,
         Utf8("Одноразовый код"));
    Text(painter, l.R(24, 344, 268, 30), text_font, ui_colour::kSecondary,
         Utf8("Только с вашего подтверждения"));

    // The partner card.
    Text(painter, l.R(322, 22, right - 354, 42), heading_font, ui_colour::kText,
         Utf8("Подключение"));
    if (signed_in_) {
      Text(painter, l.R(322, 65, right - 354, 25), text_font,
           ui_colour::kSecondary, Utf8("Аккаунт клуба · ") + club_name_);
    }
    // The card spans from 322 to 32 pixels before the column's right edge; at 178 pixels high it
    // reaches y 282, enclosing both partner rows.
    PaintCard(painter, QRect(l.X(322), l.Y(104), right - 32 - 322, 178), 14);
    // Its width matches the kPartnerId field, so the label sits over that field.
    Text(painter, l.R(342, 112, right - 634, 28), text_font,
         ui_colour::kSecondary,
         Utf8(internet_ ? "ID компьютера" : "IP компьютера"));
    Text(painter, l.R(right - 260, 112, 204, 28), text_font,
         ui_colour::kSecondary, Utf8("Код доступа"));

    // Only the settings heading and card, or the empty-list card, are painted here; a filled list
    // is drawn by its own widget.
    if (l.settings_block) {
      Text(painter, l.R(330, 292, right - 354, 28), heading_font,
           ui_colour::kText, Utf8("Настройки этого компьютера"));
      PaintCard(painter, QRect(l.X(310), l.Y(324), right - 24 - 310, 166), 14);
    } else if (list_empty_) {
      // The card sits where the address list would go (x 322, y 354).
      const QRect card(l.X(322), l.Y(354), right - 32 - 322, 156);
      PaintCard(painter, card, 14);
      Text(painter, QRect(card.left(), card.top() + 40, card.width(), 30),
           heading_font, ui_colour::kText,
           Utf8(favourites_tab_ ? "Избранные компьютеры"
                                : "Здесь появятся ваши компьютеры"),
           Qt::AlignCenter);
      Text(painter, QRect(card.left(), card.top() + 80, card.width(), 28),
           text_font, ui_colour::kSecondary,
           Utf8(favourites_tab_ ? "Введите адрес и нажмите «☆ Избранное»."
                                : "Адрес сохранится после успешного "
                                  "подключения."),
           Qt::AlignCenter);
    }
    // Frames of the fields that no block row covers.
    for (Ctl ctl :
         {Ctl::kOwnId, Ctl::kOwnCode, Ctl::kPartnerId, Ctl::kPartnerCode}) {
      const std::optional<QRect>& box = l.at(ctl);
      // Hidden fields are skipped, and so are fields given a block row, which draw their own
      // frames.
      if (!box || block_rows_[static_cast<size_t>(ctl)]) continue;
      QWidget* field = widget(ctl);
      // The frame turns to the focus colour when the field itself or any child of it has the
      // focus.
      PaintField(painter, *box,
                 field->hasFocus() || field->isAncestorOf(focusWidget()));
    }

    // Status strip.
    const QRect strip(l.X(kSidebarWidth), height - kStatusStripHeight,
                      width - l.X(kSidebarWidth), kStatusStripHeight);
    // The strip runs from the sidebar's edge to the window's right edge and is anchored to the
    // bottom, so it is not shifted.
    painter.fillRect(strip, ui_colour::kCardFill);
    painter.fillRect(QRect(strip.left(), strip.top(), strip.width(), 1),
                     ui_colour::kSeparator);
    // The status text comes from the session state.
    Text(painter,
         QRect(l.X(322), strip.top(), right - 30 - 322, kStatusStripHeight),
         text_font, ui_colour::kSecondary,
         QString::fromStdString(state_.status_text()));
  }

  // The header spans the whole window width, not just the column.
  if (l.account_page) {
    painter.fillRect(QRect(0, 0, width, kAccountHeaderHeight),
                     ui_colour::kCardFill);
    painter.fillRect(QRect(0, kAccountHeaderHeight - 1, width, 1),
                     ui_colour::kSeparator);
    Text(painter, QRect(l.X(200), 41, 180, 48), title_font, ui_colour::kText,
         QStringLiteral("Solvanexus"));
    Text(painter, QRect(l.X(380), 48, 220, 34), text_font,
         ui_colour::kSecondary,
         Utf8("Интернет · ") + QString::fromLatin1(kProgramVersion));
    const QRect& card = l.account_card;
    PaintCard(painter, card, 16, ui_colour::kAccountCardBorder);
    Text(painter,
         QRect(card.left() + 32, card.top() + 28, card.width() - 64, 32),
         heading_font, ui_colour::kText,
         Utf8(signed_in_ ? "Ваш аккаунт" : "Вход в аккаунт"));
  }

  if (l.view) {
    const QRect& area = l.view_area;
    painter.fillRect(area, ui_colour::kViewBackground);
    // Without a view widget, the view area shows a single text line instead.
    if (!view_widget_) {
      Text(painter, QRect(40, area.top() + 20, width - 16 - 40, 45), text_font,
           ui_colour::kViewText, ViewLine());
    }
  }
}

void MainWindow::PaintTopBar(QPainter& painter) {
  const int width = this->width();
  painter.fillRect(QRect(0, 0, width, kTopBarHeight), ui_colour::kCardFill);
  painter.fillRect(QRect(0, kTopBarHeight - 1, width, 1),
                   ui_colour::kSeparator);
  // While the dashboard shows over the view, the bar paints no status text.
  if (!layout_.dashboard) {
    // After the last button rather than under two of them; on two lines
    // when one is too short.
    const QRect& box = layout_.top_bar_text;
    const QString text = TopBarText();
    const QFontMetrics metrics(TextFont());
    // Text that fits takes one line. Otherwise it wraps inside the 54-pixel box, without eliding.
    if (metrics.horizontalAdvance(text) <= box.width()) {
      Text(painter, box, TextFont(), ui_colour::kText, text);
    } else {
      painter.setFont(TextFont());
      painter.setPen(ui_colour::kText);
      painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                       text);
    }
  }
}

}  // namespace solvanexus
