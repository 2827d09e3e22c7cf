// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/filetools/PLMFileToolChecks.h"

#include "core/PLMErrors.h"
#include "jobs/filetools/PLMFileJoinEngine.h"

#include <algorithm>

namespace {

// Decides from a given selection what a file tool opens with, or which error explains why it does
// not open. Each check stops at its first failed condition and answers through refuse(), which
// leaves items and target empty; a check that passes sets refusal to nullopt. Split and join test
// the selection before the target folder, so a wrong selection is reported first.
PLMLaunchChoice refuse(qint64 code, const char *message)
{
    return {{}, {}, PLMError(code, QString::fromUtf8(message))};
}

} // namespace

PLMLaunchChoice PLMChooseBatchRename(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return refuse(kPLMBatchRenameNothingError, "Select one or more local items to batch rename.");
    }
    // One item that is not local refuses the whole list; nothing is filtered out. all_of is true
    // for an empty list, so that case has to be handled above.
    if (!std::all_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); })) {
        return refuse(kPLMBatchRenameNotLocalError, "Batch Rename currently works with local files and folders.");
    }
    return {urls, {}, std::nullopt};
}

PLMLaunchChoice PLMChooseFileHashes(const QList<PLMLaunchItem> &selection)
{
    const QList<QUrl> files = PLMLocalFiles(selection);
    if (files.isEmpty()) {
        return refuse(kPLMHashNoFileError, "Select one or more local files to calculate hashes.");
    }
    return {files, {}, std::nullopt};
}

PLMLaunchChoice PLMChooseHashVerification(const QList<PLMLaunchItem> &selection)
{
    const QList<QUrl> files = PLMLocalFiles(selection);
    // Counts what PLMLocalFiles returns, not the selection itself.
    if (files.size() != 1) {
        return refuse(kPLMVerifyHashFileError, "Select exactly one local file to verify by hash.");
    }
    return {files, {}, std::nullopt};
}

PLMLaunchChoice PLMChooseSplit(const QList<PLMLaunchItem> &selection, const PLMLaunchItem &target)
{
    const QList<QUrl> files = PLMLocalFiles(selection);
    if (files.size() != 1) {
        return refuse(kPLMSplitFileError, "Select exactly one local file to split.");
    }
    if (!PLMIsLocalFolder(target)) {
        return refuse(kPLMSplitTargetError, "Open a local target folder in the opposite pane before splitting.");
    }
    return {files, target.url, std::nullopt};
}

PLMLaunchChoice PLMChooseJoin(const QList<PLMLaunchItem> &selection, const PLMLaunchItem &target)
{
    // One matching name is enough. The trailing slash is stripped because fileName() is empty for
    // a URL that ends in one.
    const bool hasPart = std::any_of(selection.begin(), selection.end(), [](const PLMLaunchItem &item) {
        return item.url.isLocalFile()
            && PLMFileJoinEngine::isRecognizedPartFilename(item.url.adjusted(QUrl::StripTrailingSlash).fileName());
    });
    if (!hasPart) {
        return refuse(kPLMJoinPartError, "Select a .001, .partNN, .chunkNN, or aa/ab split-file part.");
    }
    if (!PLMIsLocalFolder(target)) {
        return refuse(kPLMJoinTargetError, "Open a local target folder in the opposite pane before joining.");
    }
    QList<QUrl> all;
    for (const PLMLaunchItem &item : selection) {
        all.append(item.url);
    }
    return {all, target.url, std::nullopt};
}
