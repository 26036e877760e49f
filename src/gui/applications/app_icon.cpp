/*
 * Turns an absolute path or a theme icon name into an image, null for an empty string.
 */
#include "gui/applications/app_icon.h"

#include <QIcon>

namespace veq {

QImage AppIconImage(const std::string& icon, int size) {
  if (icon.empty()) return {};
  const QString name = QString::fromStdString(icon);
  const QIcon found = name.startsWith('/') ? QIcon(name) : QIcon::fromTheme(name);
  return found.pixmap(size, size).toImage();
}

}  // namespace veq
