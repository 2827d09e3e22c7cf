// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/archives/PLMArchiveCommandLine.h"
#include "jobs/archives/PLMArchiveCompression.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>

class PLMCommandRegistrar;
class PLMBlockActionTarget;
class PLMWindowHost;
class PLMPane;

// Compress to...: the dialog on the main window, then one status task with
// its progress window per archive, the tool run by a worker
// (PLMArchiveCompression.h), and the new archive highlighted in the pane
// showing its folder. One per window, a child of its host object. Main
// thread only.
class PLMMainWindowCompress final : public QObject
{
    Q_OBJECT

public:
    // Puts the feature's commands into the command registry.
    static void registerCommands(PLMCommandRegistrar &registrar);

    // The window's own, made on first use.
    static PLMMainWindowCompress &forWindow(PLMWindowHost &window);
    ~PLMMainWindowCompress() override;

    void compressSelection();

    // The first free "name.ext", "name 2.ext", … in `folder` that is not in
    // `reserved`. Looks at the disk: never on the GUI thread.
    static QUrl uniqueArchiveDestination(const QUrl &folder, const QString &baseName, const QString &extension,
                                         const QSet<QString> &reserved);
    // The one source's name, else the active pane's folder name, else
    // "Archive".
    QString defaultArchiveBaseName(const QList<QUrl> &sources) const;
    // Stages virtual sources, then picks a free archive name in `folder` off
    // the GUI thread and starts the tool.
    void startCompression(const QList<QUrl> &sources, const QUrl &folder, const QString &baseName,
                          const PLMArchiveFormat &format, int level, const QString &password, bool recoveryRecord,
                          bool encodeFileNames);

    const QSet<QString> &reservedArchiveDestinationPaths() const { return m_reserved; }

private:
    explicit PLMMainWindowCompress(PLMWindowHost &window);
    void showDialog(const QList<QUrl> &sources, const QUrl &folder, const QList<PLMArchiveFormat> &formats);
    // Reserves `archiveURL` (free when it was chosen) and runs the tool.
    void compressInto(PLMCompressionRequest request, const QUrl &archiveURL, const QUrl &folder);

    PLMWindowHost &m_window;
    QSet<QString> m_reserved;
    // The dialogs' adapters: the format menu's stays until another dialog
    // replaces it; the others leave when their dialog closes.
    std::unique_ptr<PLMBlockActionTarget> m_conversionFormatActionTarget;
    QList<PLMBlockActionTarget *> m_utilityActionTargets;
};
