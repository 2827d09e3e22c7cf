// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMExternalURLs.h"

#include "platform/PLMItemMoving.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

// Turns text, bytes and URLs handed in from outside into typed requests and QUrls, keeping no
// state. Scheme items and scripting values both pass through PLMURLFromExternalString, so the
// choice between URL and path is made in one place. PLMExternalArgumentsFromBytes runs a step
// earlier and turns native bytes into text that this function can take.
PLMSchemeRequest PLMParseSchemeURL(const QUrl &url)
{
    PLMSchemeRequest request;
    if (url.scheme().toLower() != u"pelmar") {
        return request;
    }
    const QString host = url.host().toLower();
    if (host == u"command-palette") {
        request.kind = PLMSchemeRequest::Kind::CommandPalette;
        return request;
    }
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    if (host == u"workspace") {
        request.kind = PLMSchemeRequest::Kind::Workspace;
        for (const auto &[name, value] : items) {
            if (name == u"name") {
                request.workspaceName = value;
                break;
            }
        }
        return request;
    }
    if (host == u"open" || host == u"reveal") {
        request.kind = PLMSchemeRequest::Kind::Open;
    } else if (host == u"collect") {
        request.kind = PLMSchemeRequest::Kind::Collect;
    } else {
        request.kind = PLMSchemeRequest::Kind::Other;
        return request;
    }
    // Unusable items are skipped and do not count towards the limit, which looks at accepted URLs
    // only: 300 items of which 100 are empty give 200 URLs. PLMURLsFromScriptValue instead refuses
    // the whole call.
    for (const auto &[name, value] : items) {
        if (request.urls.size() >= PLMExternalURLLimit) {
            break;
        }
        if ((name != u"url" && name != u"path") || value.isEmpty() || value.size() > PLMExternalStringLengthLimit) {
            continue;
        }
        request.urls.append(PLMURLFromExternalString(value));
    }
    return request;
}

QUrl PLMURLFromExternalString(const QString &text, const QString &base)
{
    const QUrl parsed(text, QUrl::StrictMode);
    // A single letter before ":" is not taken for a scheme of its own.
    if (parsed.isValid() && parsed.scheme().size() > 1) {
        return parsed;
    }
    QString path = text;
    if (path == u"~" || path.startsWith(QLatin1String("~/"))) {
        // mid(1) keeps the slash, so "~/Docs" becomes the home path plus "/Docs". "~name" is not
        // expanded and counts as a relative path.
        path = QDir::homePath() + path.mid(1);
    } else if (!base.isEmpty() && QDir::isRelativePath(path)) {
        path = QDir(base).filePath(path);
    }
    // Cleaning resolves "." and "..": "../b" against the base "/srv/a" gives "/srv/b".
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

QStringList PLMExternalArgumentsFromBytes(const QList<QByteArray> &arguments, const QByteArray &workingDirectory)
{
    // Decoding replaces malformed bytes, so the round trip gives back the same bytes only when
    // nothing was lost.
    const auto isUTF8 = [](const QByteArray &bytes) { return QString::fromUtf8(bytes).toUtf8() == bytes; };
    QStringList texts;
    for (const QByteArray &argument : arguments) {
        const bool home = argument == "~" || argument.startsWith("~/");
        const bool relative = !home && !argument.startsWith('/');
        if (isUTF8(argument) && (!relative || isUTF8(workingDirectory))) {
            texts.append(QString::fromUtf8(argument));
            continue;
        }
        // Options and URLs are ASCII: what is left is a path.
        const QByteArray absolute = home ? QFile::encodeName(QDir::homePath()) + argument.mid(1)
            : relative                   ? workingDirectory + '/' + argument
                                         : argument;
        // The encoded URL is plain ASCII, so reading it as Latin-1 changes nothing.
        texts.append(QString::fromLatin1(PLMFileURLForPathBytes(absolute).toEncoded()));
    }
    return texts;
}

bool PLMExternalURLOpensWithoutConfirmation(const QUrl &url)
{
    return url.isLocalFile();
}

PLMScriptURLsResult PLMURLsFromScriptValue(const QVariantList &values)
{
    PLMScriptURLsResult result;
    if (values.isEmpty() || values.size() > PLMExternalURLLimit) {
        result.errorCode = PLMScriptErrorWrongDataType;
        result.errorMessage = QStringLiteral("Provide between 1 and 256 file paths or URLs.");
        return result;
    }
    for (const QVariant &value : values) {
        // Only a real QString counts; a number is not converted but becomes empty text and fails
        // the check below.
        const QString text
            = value.metaType() == QMetaType::fromType<QString>() ? value.toString().trimmed() : QString();
        if (text.isEmpty() || text.size() > PLMExternalStringLengthLimit) {
            // One bad item fails the call, and the URLs gathered so far are dropped so that an
            // error never comes with a partial list.
            result.urls.clear();
            result.errorCode = PLMScriptErrorWrongDataType;
            result.errorMessage = QStringLiteral("Every item must be a valid file path or URL.");
            return result;
        }
        result.urls.append(PLMURLFromExternalString(text));
    }
    return result;
}
