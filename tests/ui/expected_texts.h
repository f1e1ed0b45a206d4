/*
 * Holds the user-facing texts the window tests expect, written out as constants so that each test
 * compares widgets against fixed strings instead of strings taken from the code under test. Every
 * constant is inline constexpr, so each test file that includes the header shares a single
 * definition. The main-window table pairs each control's object name with its start-up text, so a
 * test can find the control by name and check its label. The other constants cover alternate
 * button texts, code cues, combo entries, status lines, message-box titles and questions, and tray
 * tooltips and menu items.
 */
#ifndef SOLVANEXUS_TESTS_UI_EXPECTED_TEXTS_H_
#define SOLVANEXUS_TESTS_UI_EXPECTED_TEXTS_H_

// The Russian texts of the desktop program as its users see them, written
// out once here for every window test (never taken from the code under
// test).
namespace solvanexus::testing {

// One expected label: the Qt object name used to find the widget, and the text it should show.
struct ControlText {
  const char* object_name;
  const char* text;
};

// Main window controls and their texts at start-up.
inline constexpr ControlText kMainWindowTexts[] = {
    {"share", "Предоставить доступ"},
    {"connect", "Подключиться"},
    {"end", "Завершить • F12"},
    {"allow", "Разрешить"},
    {"deny", "Отказать"},
    {"copyCode", "Копия"},
    {"back", "Подключение"},
    {"settings", "Настройки"},
    {"clubPc", "ПК клуба"},
    {"fullscreen", "На весь экран • F11"},
    {"account", "Аккаунт"},
    {"signOut", "Выйти"},
    {"localUsers", "Права доступа"},
    {"recentTab", "Недавние"},
    {"favouritesTab", "Избранное"},
    {"favourite", "☆ Избранное"},
    {"removeEntry", "Убрать из списка"},
    {"chat", "Чат"},
    {"exchange", "Файлы / текст"},
    {"diagnostics", "Диагностика · F9"},
    {"videoTest", "Тест видео"},
    {"myScreen", "Мой экран"},
    {"autostart", "Запускать при входе в систему"},
    {"startInTray", "Запускать в трее"},
};

// These are the texts that controls switch to after a user action, in place of their start-up
// labels in the table above.
inline constexpr char kHideSettings[] = "Скрыть настройки";
inline constexpr char kLeaveFullscreen[] = "Выйти • F11";
inline constexpr char kOwnCodeCue[] = "Нажмите кнопку ниже";
inline constexpr char kPartnerCodeCue[] = "8 букв и цифр";
// The expected list entries, in the order they appear in this array.
inline constexpr const char* kQualityEntries[] = {
    "Качество: высокое • до 4K",
    "Качество: баланс • до 1920 пикселей",
    "Качество: скорость • до 1280 пикселей",
};
inline constexpr const char* kModeEntries[] = {
    "Локальная сеть (IP)",
    "Интернет через VPS (ID)",
};

// Status texts the window writes.
inline constexpr char kViewerStarting[] = "Соединение с компьютером…";
inline constexpr char kHostStarting[] = "Создание одноразового приглашения…";
inline constexpr char kStopping[] = "Доступ остановлен. Завершение соединения…";
// The status text expected once a session has finished.
inline constexpr char kSessionOver[] =
    "Сеанс завершён. Для нового подключения получите новый код.";

// Message boxes.
inline constexpr char kStartErrorTitle[] = "Solvanexus — подключение";
inline constexpr char kFilesTitle[] = "Права: файлы";
// The title and question pairs expected in the permission message boxes.
inline constexpr char kFilesAsk[] =
    "Разрешить партнёру просматривать папки, получать и отправлять файлы?";
inline constexpr char kClipboardTitle[] = "Права: буфер обмена";
inline constexpr char kClipboardAsk[] =
    "Разрешить обмен текстом буфера через Ctrl+C / Ctrl+V в обе стороны на "
    "время сеанса?";

// Tray.
inline constexpr char kTrayReady[] = "Solvanexus — готово";
inline constexpr char kTrayWaiting[] = "Solvanexus — ожидание подключения";
inline constexpr char kTrayViewer[] = "Solvanexus — подключено";
inline constexpr char kTrayHost[] = "Solvanexus — ваш экран доступен партнёру";
// The expected menu entries in order, including one empty entry.
inline constexpr const char* kTrayMenu[] = {"Solvanexus", "Завершить сеанс", "",
                                            "Выйти"};

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_UI_EXPECTED_TEXTS_H_
