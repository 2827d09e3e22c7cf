// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QMimeData;

// The one writer of the system clipboard for items and text, shared by every
// window of the program.
//
// Items go out as `text/uri-list` (URLs percent-encoded, so names that are
// not UTF-8 keep their bytes), plain text (one path a line, for display) and
// `x-special/gnome-copied-files` with "copy"; a cut adds the private marker
// type with "1". Other programs are never told to move, so a paste elsewhere
// copies and the originals stay.
//
// The change count is our own: it rises at every change of the clipboard
// that Qt reports, ours and other programs'. Whether we still own the
// clipboard is known from that signal alone, so watching a cut never reads
// another owner's data. Main thread only.
class PLMClipboardWriter final : public QObject
{
    Q_OBJECT

public:
    enum class Transfer { Copy, Cut };

    static inline constexpr char kCutMarkerType[] = "com.quillbay.pelmarfilemanager.cut-urls";
    static inline constexpr char kGnomeCopiedFilesType[] = "x-special/gnome-copied-files";
    static inline constexpr char kURIListType[] = "text/uri-list";

    // The writer of the application's clipboard; made at first use.
    static PLMClipboardWriter &shared();

    // The data written for `urls`; the caller owns it. Pure.
    static QMimeData *mimeDataForFileURLs(const QList<QUrl> &urls, Transfer transfer);
    // The URLs of a `text/uri-list` payload, comments and blank lines left
    // out, percent-encoding kept. Pure.
    static QList<QUrl> urlsFromURIList(const QByteArray &list);

    // Replaces the clipboard's content.
    void writeFileURLs(const QList<QUrl> &urls, Transfer transfer);
    void writeText(const QString &text);
    // Empties the clipboard.
    void clear();

    quint64 changeCount() const { return m_changeCount; }
    // Whether the content is still the one this program wrote last.
    bool ownsClipboard() const { return m_owned; }

    // Reading, for a paste the user asked for: the URLs on the clipboard
    // (from any program) and whether they carry the cut marker.
    QList<QUrl> fileURLs() const;
    bool hasCutMarker() const;
    // Whether our own content carries the cut marker; never asks another
    // owner (Escape must not wait on a program that does not answer).
    bool ownsCutMarker() const { return m_owned && hasCutMarker(); }

Q_SIGNALS:
    void changed();

private:
    explicit PLMClipboardWriter(QObject *parent = nullptr);
    void clipboardChanged();
    void replaceContent(QMimeData *data);

    quint64 m_changeCount = 0;
    bool m_owned = false;
    bool m_writing = false;
};
