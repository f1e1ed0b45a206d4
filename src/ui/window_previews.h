#ifndef SOLVANEXUS_UI_WINDOW_PREVIEWS_H_
#define SOLVANEXUS_UI_WINDOW_PREVIEWS_H_

#include <string>

namespace solvanexus {

// "--performance-preview": the diagnostics window with fixed sample
// measurements of a Host session (1920 × 1080 frame) saved as a PNG
// picture to `path`. Runs on the offscreen platform when there is no
// display. Throws "Cannot save picture" when the file cannot be written.
void SavePerformancePreview(const std::string& path);

// "--exchange-preview": the exchange window with sample folders and files
// on both computers and a transfer under way, saved like the above.
void SaveExchangePreview(const std::string& path);

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_WINDOW_PREVIEWS_H_
