/*
 * Turns file system notifications into one delayed OnChange. Each notification goes to Changed,
 * which starts the pause; its timeout renews the watch through Apply and then reports.
 */
#include "gui/applications/registry_monitor.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace veq {

TRegistryMonitor::TRegistryMonitor()
    : FWatcher(std::make_unique<QFileSystemWatcher>()), FPause(std::make_unique<QTimer>()) {
  FPause->setSingleShot(true);
  FPause->setInterval(kPauseMs);
  QObject::connect(FPause.get(), &QTimer::timeout, [this] {
    // The watcher drops a file that was replaced; watch the current set again.
    Apply();
    if (OnChange) OnChange();
  });
  QObject::connect(FWatcher.get(), &QFileSystemWatcher::directoryChanged, [this] { Changed(); });
  QObject::connect(FWatcher.get(), &QFileSystemWatcher::fileChanged, [this] { Changed(); });
}

TRegistryMonitor::~TRegistryMonitor() = default;

void TRegistryMonitor::SetMonitoredPaths(const std::vector<std::string>& paths) {
  FPaths = paths;
  if (FActive) Apply();
}

void TRegistryMonitor::SetActive(bool value) {
  FActive = value;
  // Switching off during the pause also drops the report that was due.
  if (!value) FPause->stop();
  Apply();
}

void TRegistryMonitor::Changed() {
  // A running pause is not restarted: changes at 0 s and 2 s give one report at 3 s, so steady
  // changes cannot put it off forever.
  if (FActive && !FPause->isActive()) FPause->start();
}

void TRegistryMonitor::Apply() {
  const QStringList watched = FWatcher->files() + FWatcher->directories();
  if (!watched.isEmpty()) FWatcher->removePaths(watched);
  if (!FActive) return;
  QStringList existing;
  for (const std::string& path : FPaths) {
    const QString qpath = QString::fromStdString(path);
    // A path that is missing now is tried again at the next Apply.
    if (QFileInfo::exists(qpath)) existing << qpath;
  }
  if (!existing.isEmpty()) FWatcher->addPaths(existing);
}

}  // namespace veq
