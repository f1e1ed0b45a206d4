#include "ui/single_instance.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

int RunProbe(const QTemporaryDir& folder) {
  QProcess probe;
  probe.start(QStringLiteral(SX_PROBE_PATH), {folder.path()});
  if (!probe.waitForFinished(10000)) return -1;
  return probe.exitCode();
}

class SingleInstanceTest : public QObject {
  Q_OBJECT

 private slots:
  // A later start in another process finds the claim, reaches the first and
  // brings it forward; once the first is gone, a start claims again.
  void LaterStartRaisesTheFirst() {
    QTemporaryDir folder;
    int raised = 0;
    {
      auto first = SingleInstance::Claim(folder.path().toStdString());
      QVERIFY(first);
      QVERIFY(!SingleInstance::Claim(folder.path().toStdString()));
      QVERIFY(first->Listen([&] { ++raised; }));
      QCOMPARE(RunProbe(folder), 0);
      QTRY_COMPARE(raised, 1);
      QCOMPARE(RunProbe(folder), 0);
      QTRY_COMPARE(raised, 2);
    }
    QCOMPARE(RunProbe(folder), 2);
  }

  // Anything but the one request is ignored: of these only the last raises.
  void OtherMessagesChangeNothing() {
    QTemporaryDir folder;
    auto first = SingleInstance::Claim(folder.path().toStdString());
    int raised = 0;
    QVERIFY(first->Listen([&] { ++raised; }));
    std::vector<std::unique_ptr<QLocalSocket>> sockets;
    for (const QByteArray& message :
         {QByteArray("SXL1raise"), QByteArray("SXL1raisf\0", 10),
          QByteArray("SXL1raise\0extra", 15), QByteArray("SXL1raise\0", 10)}) {
      auto socket = std::make_unique<QLocalSocket>();
      socket->connectToServer(
          folder.path() + QStringLiteral("/Solvanexus.Support.Interactive"));
      QVERIFY(socket->waitForConnected(1000));
      socket->write(message);
      QVERIFY(socket->waitForBytesWritten(1000));
      sockets.push_back(std::move(socket));
    }
    QTRY_COMPARE(raised, 1);
    QCoreApplication::processEvents();
    QCOMPARE(raised, 1);
  }

  // With no running program there is nobody to raise.
  void NobodyToRaise() {
    QTemporaryDir folder;
    QVERIFY(!SingleInstance::RaiseRunning(folder.path().toStdString()));
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_GUILESS_MAIN(solvanexus::SingleInstanceTest, "single_instance_test");
#include "single_instance_test.moc"
