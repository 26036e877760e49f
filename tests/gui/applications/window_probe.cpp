// A small Qt window for the picker's test on a real X server: shows itself, writes the display
// it is on and its authority file, one a line, into the file named first, and ends once the file
// named second exists.

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  QApplication app(argc, argv);
  const QString ready = QString::fromLocal8Bit(argv[1]);
  const QString stop = QString::fromLocal8Bit(argv[2]);
  QWidget window;
  window.setWindowTitle("Probe");
  window.resize(200, 100);
  window.show();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QFile::exists(stop)) app.quit();
  });
  poll.start(50);
  QTimer::singleShot(0, [&] {
    QFile file(ready + ".tmp");
    if (file.open(QIODevice::WriteOnly)) {
      file.write(qgetenv("DISPLAY") + "\n" + qgetenv("XAUTHORITY") + "\n");
    }
    file.close();
    file.rename(ready);
  });
  // Never outlives a test that forgot it.
  QTimer::singleShot(120000, &app, &QApplication::quit);
  return app.exec();
}
