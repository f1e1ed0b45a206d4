#include "ui/ui_style.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace solvanexus {
namespace {

QFont MakeFont(int pixels, QFont::Weight weight) {
  QFont font(UiFontFamily());
  font.setPixelSize(pixels);
  font.setWeight(weight);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

}  // namespace

const QString& UiFontFamily() {
  static const QString family = [] {
    const QStringList installed = QFontDatabase::families();
    for (const char* wanted : {"Noto Sans", "DejaVu Sans"}) {
      if (installed.contains(QString::fromLatin1(wanted))) {
        return QString::fromLatin1(wanted);
      }
    }
    return QGuiApplication::font().family();
  }();
  return family;
}

QFont TitleFont() { return MakeFont(26, QFont::DemiBold); }
QFont TextFont() { return MakeFont(16, QFont::Normal); }
QFont HeadingFont() { return MakeFont(20, QFont::DemiBold); }

}  // namespace solvanexus
