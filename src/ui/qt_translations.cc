/*
 * Loads Qt's base translations for Russian from Qt's translations directory and installs them for
 * the whole application.
 */
#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace solvanexus {

bool LoadQtTranslations() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  // The program speaks Russian whatever the system's locale says.
  if (!translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"),
                        QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // A translator that loaded nothing is deleted rather than left as an idle child of the
    // application.
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace solvanexus
