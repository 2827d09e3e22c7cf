// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QString>
#include <QUrl>

// Small stand-ins for the subsystems a pane reaches that are not built yet:
// devices, remote connections and agent sessions. Each keeps the
// interface the pane calls so that the real one replaces it without touching
// the pane; where a user meets one, it says the feature is not available yet.

// Code of the listing error of a location whose subsystem is missing.
inline constexpr qint64 kPLMUnavailableLocationError = 1940;

// A provider that lists nothing: every operation answers at once with
// "<feature> are not available yet." (kPLMUnavailableLocationError).
class PLMUnavailableProvider final : public PLMProvider
{
public:
    PLMUnavailableProvider(QString scheme, QString feature);

    bool canHandleURL(const QUrl &url) const override { return url.scheme() == m_scheme; }
    void listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion) override;
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override;
    void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) override;
    void renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion) override;
    QString displayName() const override { return m_feature; }
    QString scheme() const override { return m_scheme; }

    QString unavailableMessage() const;

private:
    QString m_scheme;
    QString m_feature;
};

// Agent sessions need a saved connection of the kind "codex".
bool PLMCodexConnectionEnabled();
