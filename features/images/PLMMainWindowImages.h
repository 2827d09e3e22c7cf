// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/images/PLMImageOperations.h"
#include "media/PLMImageEdits.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QUrl>

#include <memory>

class PLMCommandRegistrar;
class PLMBlockActionTarget;
class PLMImageWriteBack;
class PLMWindowHost;

// The window's image tools: rotate, mirror and resize the file-action items
// in batches. Each batch is one status task with its progress window; one
// worker of its own edits the items one after the other, checking between
// items whether the task was cancelled. In place, each result is written to
// a hidden ".plm-image-…" sibling and renamed over the original (never
// removed first), then items of archives, connections and devices are written
// back to where they came from; a failed write-back leaves the origin as it
// was and counts the item failed. One per window, a child of its host
// object. Main thread only.
class PLMMainWindowImages final : public QObject
{
    Q_OBJECT

public:
    // Puts the feature's commands into the command registry.
    static void registerCommands(PLMCommandRegistrar &registrar);

    // The window's own, made on first use.
    static PLMMainWindowImages &forWindow(PLMWindowHost &window);
    ~PLMMainWindowImages() override;

    // The five rotate and mirror commands.
    void transformSelectedImages(PLMImageTransform transform);
    // Resize Images...: the sheet, then a batch.
    void showResizeImageDialog();

    // One batch: `staged` local files read in order; `originals` the items as
    // selected at the same positions (a missing one is its staged URL);
    // copies go to `outputFolder` unless `inPlace`.
    enum class Placement { Copies, InPlace };
    void startImageOperation(const QList<QUrl> &staged, const QList<QUrl> &originals, const QUrl &outputFolder,
                             Placement placement, const QString &title, PLMImageOperation operation);

    // The file-action items, when they are images only: no folder among them
    // (as the panes list them) and an image type by extension each.
    QList<QUrl> imageItems() const;
    // Where connection and device items are written back; tests set their own.
    void setWriteBack(std::shared_ptr<PLMImageWriteBack> writeBack) { m_writeBack = std::move(writeBack); }

Q_SIGNALS:
    // A batch ended: what it left at the end of its task (tests wait on it).
    void batchFinished(const QString &identifier, const QString &finalTitle);

private:
    explicit PLMMainWindowImages(PLMWindowHost &window);
    void openResizeSheet(const QList<QUrl> &items, bool allLocal, QSize reference);
    void resizeConfirmed(const QList<QUrl> &items, const PLMImageResizeRequest &request, bool inPlace);
    void stageAndStart(const QList<QUrl> &items, const QString &action, const QUrl &outputFolder, Placement placement,
                       const QString &title, PLMImageOperation operation);

    PLMWindowHost &m_window;
    std::shared_ptr<PLMImageWriteBack> m_writeBack;
    // The resize sheet's adapter, kept until another dialog replaces it.
    std::unique_ptr<PLMBlockActionTarget> m_conversionFormatActionTarget;
};
