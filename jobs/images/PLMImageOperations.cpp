// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/images/PLMImageOperations.h"

#include "core/PLMErrors.h"
#include "core/PLMFileTypeByName.h"
#include "media/PLMImageFiles.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMLocalPath.h"

#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The part after the last dot, without the dot: "a.tar.gz" gives "gz". A name without a dot, or
// with only a leading one such as ".png", has none.
QByteArray extensionOf(const QByteArray &fileName)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    return dot > 0 ? fileName.mid(dot + 1) : QByteArray();
}

QByteArray fileNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// "/x/a.png" gives "/x". A slash at position 0 or no slash at all gives "/", so the result is
// never empty.
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The batch names its failures after the operation: resizing has its own
// codes for an unreadable source.
PLMErrorValue renamedForResize(const PLMErrorValue &error)
{
    if (error.code() == PLMImageSourceUnreadableError) {
        return PLMError(PLMResizeSourceUnreadableError, error.localizedDescription());
    }
    if (error.code() == PLMImageUndecodableError) {
        return PLMError(PLMResizeUndecodableError, error.localizedDescription());
    }
    return error;
}

} // namespace

// The transform is captured by value, since the returned function runs later on a worker. A failed
// read or an empty edit returns before anything is written to `destination`.
PLMImageOperation PLMTransformImageOperation(PLMImageTransform transform)
{
    return [transform](const QByteArray &source, const QByteArray &destination) -> PLMResult<void> {
        PLMResult<PLMEditableImage> image = PLMReadEditableImage(source);
        if (!image) {
            return image.error();
        }
        const QImage edited = PLMTransformedImage(image->image, transform);
        if (edited.isNull()) {
            return PLMError(PLMImageWriteError, QStringLiteral("Image file could not be written."));
        }
        return PLMWriteEditedImage(image.value(), edited, destination);
    };
}

PLMImageOperation PLMResizeImageOperation(const PLMImageResizeRequest &request)
{
    return [request](const QByteArray &source, const QByteArray &destination) -> PLMResult<void> {
        PLMResult<PLMEditableImage> image = PLMReadEditableImage(source);
        if (!image) {
            return renamedForResize(image.error());
        }
        // The target size is worked out from each decoded image, so one request can give different
        // sizes within a batch.
        const QImage edited = PLMResizedImage(image->image, PLMResizedImageSize(image->image.size(), request));
        if (edited.isNull()) {
            return PLMError(PLMImageWriteError, QStringLiteral("Image file could not be written."));
        }
        return PLMWriteEditedImage(image.value(), edited, destination);
    };
}

// Only builds a name and creates nothing. The random UUID keeps names apart, and the extension of
// `path` is kept: "/p/a.jpg" becomes "/p/.plm-image-", the UUID and ".jpg".
QByteArray PLMTemporaryImagePathBeside(const QByteArray &path)
{
    QByteArray extension = extensionOf(fileNameOf(path));
    if (extension.isEmpty()) {
        extension = "img";
    }
    return folderOf(path) + "/.plm-image-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '.'
        + extension;
}

// Follows symbolic links, so that the edit replaces the file a link points to and the link itself
// stays. When the path can't be resolved it is returned unchanged, and the failure shows up in the
// steps that use it.
QByteArray PLMInPlaceImagePath(const QByteArray &path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved) == nullptr) {
        return path;
    }
    return QByteArray(resolved);
}

PLMResult<void> PLMReplaceImageFile(const QByteArray &path, const QByteArray &temporaryPath)
{
    if (path.isEmpty() || temporaryPath.isEmpty()) {
        return PLMError(PLMImageWriteError, QStringLiteral("Image file could not be written."));
    }
    // The photo keeps its owner, mode, attributes and other names.
    return PLMReplaceFileContents(temporaryPath, path);
}

// Moves the finished hidden file to the first free name in `folder`: "a.png", then "a 2.png", then
// "a 3.png". On an error the hidden file keeps its name, and the caller removes it.
PLMResult<QUrl> PLMClaimImageCopyName(const QByteArray &hiddenPath, const QUrl &folder, const QByteArray &fileName)
{
    const QByteArray directory = PLMCleanLocalPathBytes(folder);
    const QByteArray extension = extensionOf(fileName);
    // The extra 1 is the dot: "cat.jpeg" has 8 bytes, less 4 and 1 leaves "cat". A name without an
    // extension is kept whole and gets ".img".
    const QByteArray base = extension.isEmpty() ? fileName : fileName.left(fileName.size() - extension.size() - 1);
    const QByteArray suffix = "." + (extension.isEmpty() ? QByteArray("img") : extension);
    // The count has no upper limit; the loop ends with a successful rename or an error other than
    // a taken name.
    for (long counter = 1;; ++counter) {
        const QByteArray name
            = counter == 1 ? QByteArray(base + suffix) : QByteArray(base + ' ' + QByteArray::number(counter) + suffix);
        const QByteArray candidate = directory + (directory.endsWith('/') ? "" : "/") + name;
        // Testing the name and taking it are one step, so a file another program creates meanwhile
        // is not overwritten.
        const int result = PLMRenameNoReplaceAt(AT_FDCWD, hiddenPath, AT_FDCWD, candidate);
        if (result == 0) {
            return PLMFileURLFromBytes(candidate);
        }
        // Only a taken name is worth another try; a missing folder, for example, would fail for
        // every number.
        if (result != EEXIST) {
            return PLMError(PLMImageDestinationError, QStringLiteral("Image destination could not be created."));
        }
    }
}

bool PLMURLsAreImagesOnly(const QList<QUrl> &urls, const QSet<QUrl> &folders)
{
    // all_of is true for an empty list, so no selection at all needs its own answer.
    if (urls.isEmpty()) {
        return false;
    }
    return std::all_of(urls.begin(), urls.end(), [&](const QUrl &url) {
        const QUrl clean = url.adjusted(QUrl::StripTrailingSlash);
        // A folder called "trip.png" would pass the name test below, so folders are ruled out
        // first, by the given set or by a trailing slash.
        if (folders.contains(url) || folders.contains(clean) || url.path().endsWith(QLatin1Char('/'))) {
            return false;
        }
        // Judged by the file name alone; the file is not opened.
        return PLMFileTypeNameForFileName(clean.fileName()).startsWith(QLatin1String("image/"));
    });
}
