// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/filetools/private/PLMFileJoinMessages.h"

#include "jobs/filetools/PLMFileJoinEngine.h"

namespace {

// Texts containing %1 are templates that PLMFileJoinErrorWithCode() completes with a name; the
// others are final. A new text that names a file needs only the marker here, as the caller looks
// for it in the text and keeps no list of codes.
QString messageFor(qint64 code)
{
    switch (code) {
    case PLMFileJoinEmptySelectionError:
        return QStringLiteral("Select a recognized split-file part.");
    case PLMFileJoinNoPartSelectedError:
        return QStringLiteral(
            "Pelmar recognizes .001 sequences, .partNN/.chunkNN sequences, and GNU split aa/ab suffixes.");
    case PLMFileJoinFolderUnreadableError:
        return QStringLiteral("The split-file folder could not be read.");
    case PLMFileJoinNoFamilyError:
        return QStringLiteral("No complete split-file family was found beside the selected part.");
    case PLMFileJoinMixedSelectionError:
        return QStringLiteral("The selection contains files from different split sequences.");
    // One of the four codes whose text needs a name; an empty name would leave the sentence
    // without its subject.
    case PLMFileJoinPartNotRegularError:
        return QStringLiteral("%1 is not a readable regular file.");
    case PLMFileJoinIncompleteError:
        return QStringLiteral("The split-file sequence is incomplete.");
    case PLMFileJoinOutputNotLocalError:
        return QStringLiteral("Joining currently requires a local target folder.");
    case PLMFileJoinOutputExistsError:
        return QStringLiteral("A file with the proposed output name already exists. Choose another name.");
    case PLMFileJoinNoSpaceError:
        return QStringLiteral("The target volume does not have enough available space for the joined file.");
    case PLMFileJoinPartChangedBeforeError:
        return QStringLiteral("%1 changed after the join preview was created.");
    case PLMFileJoinPartChangedDuringError:
        return QStringLiteral("%1 changed while it was being joined.");
    case PLMFileJoinFailedError:
        return QStringLiteral("The split files could not be joined.");
    case PLMFileSplitBadArgumentsError:
        return QStringLiteral("Splitting requires one local file, a local target folder, and a valid part size.");
    case PLMFileSplitBadBaseNameError:
        return QStringLiteral("Enter a filename without folder separators.");
    case PLMFileSplitSourceNotRegularError:
        return QStringLiteral("The source is not a readable regular file.");
    case PLMFileSplitTooFewPartsError:
        return QStringLiteral("Choose a part size smaller than the source file so at least two parts are created.");
    case PLMFileSplitFormatTooSmallError:
        return QStringLiteral("This naming format cannot represent the required number of parts. Choose larger parts.");
    case PLMFileSplitPartExistsError:
        return QStringLiteral("%1 already exists in the target folder.");
    case PLMFileSplitNoSpaceError:
        return QStringLiteral("The target volume does not have enough available space for all split parts.");
    case PLMFileSplitOpenError:
        return QStringLiteral("The source file could not be opened.");
    case PLMFileSplitSourceEndedError:
        return QStringLiteral("The source file ended unexpectedly.");
    case PLMFileSplitSourceChangedError:
        return QStringLiteral(
            "The source file changed while it was being split. Run Split again after it stops changing.");
    case PLMFileSplitFailedError:
        return QStringLiteral("The file could not be split.");
    // An unknown code gives an empty text rather than a wrong one; the error built from it still
    // carries the code.
    default:
        return {};
    }
}

} // namespace

PLMErrorValue PLMFileJoinErrorWithCode(qint64 code, const QString &name)
{
    QString message = messageFor(code);
    // Checked first because QString::arg() on a text without a marker prints a warning, so callers
    // may pass a name with any code and it is ignored where unused. For a part changed during a
    // join, "a.001" gives "a.001 changed while it was being joined." Since arg() runs once, a "%1"
    // inside the name itself stays as it is.
    if (message.contains(QLatin1String("%1"))) {
        message = message.arg(name);
    }
    // The code goes through unchanged next to the domain, so callers can tell errors apart by
    // number and need not compare message texts.
    return PLMErrorValue(QLatin1String(PLMFileJoinErrorDomain), code, message);
}
