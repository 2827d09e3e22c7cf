// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMProvider.h"

#include "core/PLMErrors.h"

// Maps a URL's scheme to the kind of provider that serves it, and supplies what a provider
// inherits when it overrides nothing: no capabilities, and refusals of get and put.
PLMProviderKind PLMProviderKindForURL(const QUrl &url)
{
    const QString scheme = url.scheme();
    const struct {
        const char *scheme;
        PLMProviderKind kind;
    } table[] = {
        {PLMTrashProviderScheme, PLMProviderKind::Trash},
        {PLMApplicationsProviderScheme, PLMProviderKind::Applications},
        {PLMProcessProviderScheme, PLMProviderKind::Process},
        {PLMArchiveURLScheme, PLMProviderKind::Archive},
        {PLMDeviceURLScheme, PLMProviderKind::Device},
        {PLMConnectionURLScheme, PLMProviderKind::Connection},
        {PLMCodexProviderScheme, PLMProviderKind::Codex},
        {PLMCodexChatScheme, PLMProviderKind::CodexChat},
    };
    for (const auto &row : table) {
        // The whole scheme must match, so "plm-codex-chat" does not stop at the "plm-codex" row
        // and the order of rows does not matter.
        if (scheme == QLatin1String(row.scheme)) {
            return row.kind;
        }
    }
    // Reached by "file", by an empty scheme and by unknown ones, so Local does not prove that the
    // URL names a local file.
    return PLMProviderKind::Local;
}

PLMProviderCapabilities PLMProvider::capabilities(const QUrl &) const
{
    return {};
}

void PLMProvider::getURL(const QUrl &, const QUrl &, PLMGetCompletion completion)
{
    // Answers on the calling thread before returning, with an empty URL beside the error.
    completion({},
               PLMError(PLMFeatureUnsupportedError,
                        QStringLiteral("%1 cannot make local copies of its items.").arg(displayName())));
}

void PLMProvider::putFileURL(const QUrl &, const QUrl &, PLMPutExisting, PLMErrorCompletion completion)
{
    completion(
        PLMError(PLMFeatureUnsupportedError, QStringLiteral("Items cannot be placed in %1.").arg(displayName())));
}
