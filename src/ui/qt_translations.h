#ifndef SOLVANEXUS_UI_QT_TRANSLATIONS_H_
#define SOLVANEXUS_UI_QT_TRANSLATIONS_H_

namespace solvanexus {

// Puts Qt's own Russian texts in place (standard dialog buttons such as
// "Да"/"Нет", context menus of text fields) from the system's Qt
// translations (Debian: qt6-translations-l10n). False when they are not
// installed; the texts then stay English. Call once after the application
// object exists. Window thread.
bool LoadQtTranslations();

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_QT_TRANSLATIONS_H_
