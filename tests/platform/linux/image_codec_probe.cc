// Makes the process's first image codec on a worker thread that then ends,
// as a session's coding thread does, and afterwards starts Qt's application
// on the main thread. Exits with 0 when Qt still counts the main thread as
// its own, 1 when Qt warns that the application is not on its main thread.
#include <QCoreApplication>
#include <QString>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/image_codec.h"

namespace {

bool qt_moved = false;

void Watch(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (message.contains("main() thread")) qt_moved = true;
}

}  // namespace

int main(int argc, char** argv) {
  std::thread coder([] {
    auto codec = solvanexus::CreateImageCodec();
    const std::vector<std::uint8_t> grey(64 * 48 * 4, 0x80);
    codec->Decode(codec->EncodeJpeg(grey, 64, 48, 80));
  });
  coder.join();
  qInstallMessageHandler(Watch);
  QCoreApplication application(argc, argv);
  return qt_moved ? 1 : 0;
}
