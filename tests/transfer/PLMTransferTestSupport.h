// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transfer/PLMTransferEngine.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// An engine of its own for one test, with every published state recorded in
// the order the main thread received it.
class PLMTransferTestEngine
{
public:
    explicit PLMTransferTestEngine(PLMTransferEngineConfiguration configuration = defaultConfiguration());
    ~PLMTransferTestEngine();

    static PLMTransferEngineConfiguration defaultConfiguration();

    PLMTransferEngine &engine() { return *m_engine; }
    PLMTransferEngine *operator->() { return m_engine.get(); }

    // Waits (spinning the event loop) until every task has published an end
    // state; false on time-out.
    bool waitForAll(const QList<PLMTransferEngine::TaskRef> &tasks);
    // The last published state of a task.
    PLMTransferTaskSnapshot last(const PLMTransferEngine::TaskRef &task) const;
    QList<PLMTransferTaskSnapshot> published(const QString &identifier) const;
    const QList<PLMTransferTaskSnapshot> &allPublished() const { return m_published; }
    // Every job's end as the main thread received it.
    const QList<PLMTransferFolderChange> &folderChanges() const { return m_folderChanges; }

private:
    std::unique_ptr<PLMTransferEngine> m_engine;
    QList<PLMTransferTaskSnapshot> m_published;
    QList<PLMTransferFolderChange> m_folderChanges;
};

// One item of a compared tree: kind, mode, content or link target.
struct PLMTreeItem {
    QByteArray relativePath;
    QByteArray description;
    bool operator==(const PLMTreeItem &other) const = default;
};

// Every item below `root` (not the root itself), sorted, with its type,
// permission bits, modification time (when asked), content for files (the
// first bytes, a digest of all of them, the size) and target for links. Names
// are kept as bytes.
QList<PLMTreeItem> PLMDescribeTree(const QByteArray &root, bool withTimes = true);
// The description of one item (the root itself).
QByteArray PLMDescribeItem(const QByteArray &path, bool withTimes = true);
// Names below `root` that start with ".plm-" (temporaries left behind).
QList<QByteArray> PLMHiddenTemporaries(const QByteArray &root);
