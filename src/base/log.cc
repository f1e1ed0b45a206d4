/*
 * Keeps one process-wide sink behind one mutex, so SetLogSink and every Log call run one at a
 * time, and an empty sink drops the line.
 */
#include "base/log.h"

#include <mutex>

namespace solvanexus {
namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

void SetLogSink(LogSink sink) {
  std::lock_guard lock(SinkLock());
  Sink() = std::move(sink);
}

void Log(std::string_view message) {
  std::lock_guard lock(SinkLock());
  if (Sink()) Sink()(message);
}

}  // namespace solvanexus
