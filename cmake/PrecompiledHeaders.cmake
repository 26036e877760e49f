# Precompiled headers where they pay. g++ maps a whole precompiled header into every unit that
# uses it (about a second per 60 MB), so only a set that nearly every unit of a target parses
# anyway is worth it: Qt Widgets' headers, for the desktop program's library. The test binaries
# are compiled eight files to a unit instead (tests/CMakeLists.txt), which shares more than the
# headers' parse.

# Qt Widgets' headers that the desktop program's units include most.
set(VEQ_PCH_QT <QApplication> <QColor> <QHBoxLayout> <QImage> <QLabel> <QMouseEvent> <QPainter>
  <QPushButton> <QString> <QTimer> <QVBoxLayout> <QWidget>)
