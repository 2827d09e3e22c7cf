// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMDesktopApplications.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

// The "Open With" submenu of the context menu: the desktop's applications
// for the content type of the first selected file, the default one marked
// " (default)" in its place, then "Other...".
//
// Listing the associations reads desktop entries, so it never runs on the GUI
// thread: PLMOpenWithCatalog answers from what it last learnt of a type at
// once and asks GIO again on the global queue; the submenu shows the cached
// entries (or a disabled "Loading…") and is filled anew when the answer
// arrives, if it is still open.

// The content type of a name, by its extension only (no disk access);
// "application/octet-stream" for no extension or an unknown one.
QString PLMOpenWithContentTypeForFileName(const QString &fileName);

struct PLMOpenWithEntry {
    QString title;           // the application's name, " (default)" added for the default one
    QString applicationPath; // its desktop entry
    QString iconName;
    bool isDefault = false;

    bool operator==(const PLMOpenWithEntry &) const = default;
};

// The entries of `applications`, in their order, once per desktop entry
// path, skipping entries without one.
QList<PLMOpenWithEntry> PLMOpenWithEntries(const PLMContentTypeApplications &applications);

// Main thread. One per program (shared()); tests may make their own.
class PLMOpenWithCatalog
{
public:
    using Lookup = std::function<PLMContentTypeApplications(const QString &mimeType)>;

    // `lookup` runs on the global queue; empty: PLMDesktopApplicationsForContentType.
    explicit PLMOpenWithCatalog(Lookup lookup = {});
    static PLMOpenWithCatalog &shared();

    // What the last answer for the type held; nothing before the first.
    std::optional<QList<PLMOpenWithEntry>> cachedEntries(const QString &mimeType) const;
    // Asks again off the GUI thread; `completion` runs on the main queue with
    // the fresh entries, after the cache took them.
    void refresh(const QString &mimeType, std::function<void(const QList<PLMOpenWithEntry> &)> completion);

private:
    struct Cache;
    Lookup m_lookup;
    std::shared_ptr<Cache> m_cache;
};

// Fills `menu` (emptied first) for a file of `mimeType`: its applications,
// a separator, "Other...". `open` gets the chosen application's desktop
// entry; `other` runs for "Other...". The menu is refilled when the catalog's
// fresh answer arrives while it lives.
void PLMFillOpenWithMenu(QMenu *menu, PLMOpenWithCatalog &catalog, const QString &mimeType,
                         std::function<void(const QString &applicationPath)> open, std::function<void()> other);
