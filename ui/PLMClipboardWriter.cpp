// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PLMClipboardWriter.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

// Puts items and text on the system clipboard and reads item URLs back for a paste. Both writers
// build a QMimeData and pass it to replaceContent(), which raises m_writing around the call into
// Qt. The dataChanged handler reads that flag to tell our change from a foreign one, counts it and
// passes it on through changed().
PLMClipboardWriter &PLMClipboardWriter::shared()
{
    // Parented to the application, so it goes before the clipboard does.
    static PLMClipboardWriter *writer = new PLMClipboardWriter(QCoreApplication::instance());
    return *writer;
}

PLMClipboardWriter::PLMClipboardWriter(QObject *parent) : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &PLMClipboardWriter::clipboardChanged);
}

void PLMClipboardWriter::clipboardChanged()
{
    ++m_changeCount;
    // A change we did not make means another owner (or an emptied clipboard).
    if (!m_writing) {
        m_owned = false;
    }
    Q_EMIT changed();
}

QMimeData *PLMClipboardWriter::mimeDataForFileURLs(const QList<QUrl> &urls, Transfer transfer)
{
    QByteArray uriList;
    QByteArray gnome("copy");
    QStringList lines;
    for (const QUrl &url : urls) {
        const QByteArray encoded = url.toEncoded();
        uriList += encoded + "\r\n";
        gnome += '\n' + encoded;
        lines.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    }
    auto *data = new QMimeData;
    data->setData(QLatin1String(kURIListType), uriList);
    data->setData(QLatin1String(kGnomeCopiedFilesType), gnome);
    data->setText(lines.join(u'\n'));
    if (transfer == Transfer::Cut) {
        data->setData(QLatin1String(kCutMarkerType), QByteArrayLiteral("1"));
    }
    return data;
}

QList<QUrl> PLMClipboardWriter::urlsFromURIList(const QByteArray &list)
{
    QList<QUrl> urls;
    for (QByteArray line : list.split('\n')) {
        // Lines end in CRLF, so the split at \n leaves a \r that trimming takes off.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        // A bare path such as /tmp/a parses as a relative URL; it has no scheme and is dropped.
        if (url.isValid() && !url.scheme().isEmpty()) {
            urls.append(url);
        }
    }
    return urls;
}

void PLMClipboardWriter::replaceContent(QMimeData *data)
{
    m_writing = true;
    // The clipboard takes ownership of data, so the caller must not delete or reuse it.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    m_writing = false;
    m_owned = true;
}

void PLMClipboardWriter::writeFileURLs(const QList<QUrl> &urls, Transfer transfer)
{
    replaceContent(mimeDataForFileURLs(urls, transfer));
}

void PLMClipboardWriter::writeText(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    replaceContent(data);
}

void PLMClipboardWriter::clear()
{
    m_writing = true;
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    m_writing = false;
    // An emptied clipboard holds nothing of ours, so unlike replaceContent() this ends without
    // ownership.
    m_owned = false;
}

QList<QUrl> PLMClipboardWriter::fileURLs() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data == nullptr || !data->hasFormat(QLatin1String(kURIListType))) {
        return {};
    }
    return urlsFromURIList(data->data(QLatin1String(kURIListType)));
}

bool PLMClipboardWriter::hasCutMarker() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // A missing format gives an empty array, so no marker and an empty one count the same.
    return data != nullptr && !data->data(QLatin1String(kCutMarkerType)).isEmpty();
}
