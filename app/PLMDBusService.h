// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

class PLMExternalEntryPoints;

inline constexpr char PLMDBusServiceName[] = "com.quillbay.pelmarfilemanager";
inline constexpr char PLMDBusObjectPath[] = "/com/quillbay/pelmarfilemanager";
// Error names of the scripting codes -1703, -1728 and -1708.
inline constexpr char PLMDBusErrorWrongDataType[] = "com.quillbay.pelmarfilemanager.Error.WrongDataType";
inline constexpr char PLMDBusErrorNoSuchObject[] = "com.quillbay.pelmarfilemanager.Error.NoSuchObject";
inline constexpr char PLMDBusErrorNotAvailable[] = "com.quillbay.pelmarfilemanager.Error.NotAvailable";

// The scripting commands on the session bus, interface
// "com.quillbay.pelmarfilemanager" at PLMDBusObjectPath, plus HandOver, by
// which a second launch passes its arguments to the running one. Collect and
// Reveal take a variant: a text or a list of texts (anything else is refused
// with WrongDataType). Collect puts the items on the frontmost window's
// Collect Shelf and answers their number. Main thread only.
class PLMDBusService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillbay.pelmarfilemanager")

public:
    explicit PLMDBusService(PLMExternalEntryPoints *entryPoints, QObject *parent = nullptr);

    // Registers the object and claims the service name; false when another
    // instance holds it (or there is no session bus).
    bool registerOnSessionBus();
    // Gives the name and the object up: a quitting instance that a call stuck
    // in the kernel keeps alive must not take the next start's hand-over.
    void unregisterFromSessionBus();

    // In a second launch: hands the arguments to the running instance.
    // Returns false when none answers.
    static bool handOverToRunningInstance(const QStringList &arguments, const QString &workingDirectory);

public Q_SLOTS:
    QStringList Windows();
    QStringList Panes();
    QStringList SelectedItems();
    QStringList Workspaces();
    bool OpenWorkspace(const QString &nameOrIdentifier);
    uint Collect(const QDBusVariant &items);
    uint Reveal(const QDBusVariant &items);
    bool ShowCommandPalette();
    void OpenURLs(const QStringList &urls);
    void HandOver(const QStringList &arguments, const QString &workingDirectory);

private:
    QVariantList itemsOf(const QDBusVariant &value) const;
    void replyError(int code, const QString &message);

    PLMExternalEntryPoints *m_entryPoints;
};
