/*
 * Adapts the toolkit clipboard to the exchange's Clipboard interface. A change counter rises on
 * each reported change, except that a text set here is counted in SetText and its own change
 * report is then swallowed once.
 */
#include "ui/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace solvanexus {

SystemClipboard::SystemClipboard(QObject* parent) : QObject(parent) {
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
          &SystemClipboard::Changed);
}

std::optional<std::u16string> SystemClipboard::Text(size_t max_units) {
  const QMimeData* data =
      QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (data == nullptr || !data->hasText()) return std::nullopt;
  const QString text = data->text();
  // One unit more than allowed is enough to say "too long".
  return text
      .left(
          static_cast<qsizetype>(std::min<size_t>(max_units + 1, text.size())))
      .toStdU16String();
}

bool SystemClipboard::SetText(std::u16string_view text) {
  const QString value =
      QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  ++changes_;
  own_text_ = value;
  QGuiApplication::clipboard()->setText(value, QClipboard::Clipboard);
  return true;
}

void SystemClipboard::Changed() {
  // Only a report whose current text equals the pending own text is skipped; any other report
  // counts and drops the pending text.
  if (own_text_ &&
      QGuiApplication::clipboard()->text(QClipboard::Clipboard) == *own_text_) {
    own_text_.reset();  // Already counted by SetText.
    return;
  }
  own_text_.reset();
  ++changes_;
}

}  // namespace solvanexus
