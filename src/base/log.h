#ifndef SOLVANEXUS_BASE_LOG_H_
#define SOLVANEXUS_BASE_LOG_H_

#include <functional>
#include <string_view>

namespace solvanexus {

// Receives every log line of the process; must not throw.
using LogSink = std::function<void(std::string_view)>;

// Sets where Log sends its lines. The program points it at its log file
// before anything else runs; until then (and in tests that set none) lines
// are dropped.
void SetLogSink(LogSink sink);

// Hands one line to the sink. Callable from any thread; never throws.
void Log(std::string_view message);

}  // namespace solvanexus

#endif  // SOLVANEXUS_BASE_LOG_H_
