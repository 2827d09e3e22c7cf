// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/foldersize/PLMMainWindowFolderSize.h"

#include "core/PLMHumanSize.h"
#include "core/PLMItem.h"
#include "jobs/foldersize/PLMFolderSizeWalk.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMStatusTaskCenter.h"

#include <QPointer>
#include <QUuid>

#include <atomic>
#include <memory>

namespace {

const QString kTitle = QStringLiteral("Calculating size");

void showResult(PLMMainWindowController &window, const QString &identifier,
                PLMFolderSizeOutcome outcome,
                const PLMFolderSizeTotals &totals) {
  PLMStatusTaskCenter *tasks = window.statusTaskCenter();
  if (outcome == PLMFolderSizeOutcome::Cancelled) {
    tasks->applyFinish(identifier, QStringLiteral("Size calculation cancelled"),
                       PLMStatusTaskCenter::Announce::Yes);
    return;
  }
  tasks->updateTask(identifier, 1.0, kTitle);
  // Applied now rather than queued, so that the summary below is the
  // command's last word.
  tasks->applyFinish(identifier, QStringLiteral("Size calculated"),
                     PLMStatusTaskCenter::Announce::Yes);
  window.setStatusMessage(QStringLiteral("%1 in %2 file(s), %3 folder(s)")
                              .arg(PLMHumanSize(totals.bytes))
                              .arg(totals.files)
                              .arg(totals.folders));
}

} // namespace

void PLMCalculateFolderSize(PLMMainWindowController &window) {
  PLMPane *pane = window.activePane();
  if (!pane) {
    return;
  }
  const PLMItemList selected = pane->selectedItems();
  if (selected.isEmpty()) {
    return;
  }
  QList<PLMFolderSizeItem> items;
  items.reserve(selected.size());
  for (const PLMItemRef &item : selected) {
    items.append({item->url, item->isDirectory()});
  }
  window.setStatusMessage(QStringLiteral("Calculating size..."));
  const QString identifier = QStringLiteral("Size %1").arg(
      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
  PLMStatusTaskCenter *tasks = window.statusTaskCenter();
  tasks->updateTask(identifier, 0.05, kTitle);
  // The worker never touches the center: the main thread turns a cancel,
  // or the end of the window, into a flag the walk polls.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto watch = std::make_shared<QList<QMetaObject::Connection>>();
  watch->append(QObject::connect(tasks,
                                 &PLMStatusTaskCenter::progressRecalculated,
                                 tasks, [tasks, identifier, stop] {
                                   if (tasks->isCancelled(identifier)) {
                                     stop->store(true);
                                   }
                                 }));
  watch->append(QObject::connect(tasks, &QObject::destroyed,
                                 [stop] { stop->store(true); }));
  const QPointer<PLMMainWindowController> guard(&window);
  PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
      ->async([guard, identifier, items, stop, watch] {
        PLMFolderSizeTotals totals;
        const PLMFolderSizeOutcome outcome =
            PLMSizeOfItems(items, totals, [stop] { return stop->load(); });
        PLMDispatch::async([guard, identifier, outcome, totals, watch] {
          for (const QMetaObject::Connection &connection : *watch) {
            QObject::disconnect(connection);
          }
          if (guard) {
            showResult(*guard, identifier, outcome, totals);
          }
        });
      });
}
