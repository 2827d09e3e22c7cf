// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Posted by the view style store after it wrote its list.
inline constexpr char PLMViewStylesDidChangeNotification[] = "PLMViewStylesDidChangeNotification";

inline constexpr char PLMViewStyleErrorDomain[] = "PLMViewStyleErrorDomain";
enum PLMViewStyleErrorCode : qint64 {
    PLMViewStyleInvalidExportError = 1,
    PLMViewStyleUnsupportedFileError = 2,
    PLMViewStyleMalformedEntryError = 3,
    PLMViewStyleInvalidEntryError = 4,
    PLMViewStyleFileTooLargeError = 5,
};

// The exchange file's "format" member.
inline constexpr char PLMViewStyleExchangeFormat[] = "com.quillbay.pelmar.view-styles";
// Longest exchange file an import parses.
inline constexpr qint64 kPLMViewStyleImportLimit = 4'194'304;
// The preview keys the window writes beside the pane's state.
inline constexpr char PLMViewStylePreviewIncludedKey[] = "previewIncluded";
inline constexpr char PLMViewStylePreviewVisibleKey[] = "previewVisible";
inline constexpr char PLMViewStylePreviewWidthKey[] = "previewWidth";

QString PLMViewStyleIdentifier();

// A named snapshot of a pane's look (the pane's view-state dictionary, see
// pane/viewstyle/PLMViewStyleState.h, plus the preview keys). A value.
struct PLMViewStyle {
    QString identifier = PLMViewStyleIdentifier(); // upper-case UUID text
    QString name = QStringLiteral("View Style");
    QVariantMap state;
};

// Whether `value` at `level` is what a JSON document can hold, at most
// eight levels below the state (the state is level 0). Stops descending at
// level 9, so a deep value costs nothing.
bool PLMViewStyleJSONValueIsSafe(const QVariant &value, int level);
// Whether a state may be saved, exported or imported: the twenty known keys
// only, each of the kind its rule asks.
bool PLMViewStyleStateIsValid(const QVariant &state);

// An exchange file read whole, refusing a FIFO or a device without blocking;
// a file over kPLMViewStyleImportLimit gives error 5 without being read
// whole. Blocks: not on the main thread.
PLMResult<QByteArray> PLMReadViewStylesFile(const QString &path);

// The first half of an import, on any thread: the styles of an exchange
// document with trimmed names, fresh identifiers and checked states, or the
// parser's error or errors 2 to 5; nothing is stored.
PLMResult<QList<PLMViewStyle>> PLMParseViewStylesExchange(QByteArrayView data);

// The user's saved view styles, under "viewStyles.items". Read once when the
// store is made; each change writes the whole list (without the settings
// change notice) and posts PLMViewStylesDidChangeNotification. Readers get
// copies. Main thread only.
class PLMViewStyleStore
{
public:
    static PLMViewStyleStore &sharedStore();

    QList<PLMViewStyle> styles() const { return m_styles; }
    std::optional<PLMViewStyle> styleWithIdentifier(const QString &identifier) const;
    // Adds the style or replaces the one of the same identifier. A style
    // without a name, with an empty or an invalid state is refused without
    // a word. Null values are left out of what is stored.
    void saveStyle(const PLMViewStyle &style);
    void removeStyleWithIdentifier(const QString &identifier);

    // The exchange document of `styles` (indented, keys sorted), or error 1.
    PLMResult<QByteArray> exportData(const QList<PLMViewStyle> &styles) const;
    // Adds every style of an exchange document, or none: the new records,
    // or the parser's error, or errors 2 to 5. Names are made unique
    // against the saved ones without regard to case ("Wide 2").
    PLMResult<QList<PLMViewStyle>> importData(QByteArrayView data);
    // The second half of importData: adds parsed styles under unique names.
    QList<PLMViewStyle> addImportedStyles(QList<PLMViewStyle> styles);

    // Tests only: reads the stored list again.
    void reloadForTesting() { load(); }

private:
    PLMViewStyleStore();
    void load();
    void persist();

    QList<PLMViewStyle> m_styles;
};
