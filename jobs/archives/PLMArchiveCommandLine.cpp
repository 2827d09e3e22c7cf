// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/archives/PLMArchiveCommandLine.h"

#include "core/PLMAppCatalog.h"
#include "core/PLMErrors.h"

#include <algorithm>

namespace {

// Lists the archive formats on offer and turns one compression job into the program, arguments,
// environment and input of the tool that writes it. Nothing is launched here: the caller runs the
// returned command after writing its list file. The format identifier ties the parts together, as
// it picks the tool in the format list and the branch in PLMArchiveCommandFor. The zip, 7z and rar
// branches return by themselves; every other identifier falls through to the bsdtar arguments at
// the end.
const char *const kBuiltInFormats[]
    = {"zip", "tar",   "tar.gz", "tgz", "tar.bz2", "tbz", "tbz2", "tar.xz", "txz", "tar.lzma",
       "tlz", "tar.Z", "tz",     "taz", "cpio",    "pax", "ar",   "shar",   "xar", "iso"};

// Must agree with the branches of PLMArchiveCommandFor: a new entry in kBuiltInFormats gets bsdtar
// here and bsdtar's arguments there unless both are given a case for it.
QString toolFor(const QString &identifier)
{
    return identifier == QLatin1String("zip") ? QStringLiteral("/usr/bin/zip") : QStringLiteral("/usr/bin/bsdtar");
}

// The compressor module of a tar family suffix, for its level option.
QString levelModule(const QString &identifier)
{
    static const QList<std::pair<QString, QStringList>> modules = {
        {QStringLiteral("gzip"), {QStringLiteral("tar.gz"), QStringLiteral("tgz")}},
        {QStringLiteral("bzip2"), {QStringLiteral("tar.bz2"), QStringLiteral("tbz"), QStringLiteral("tbz2")}},
        {QStringLiteral("xz"), {QStringLiteral("tar.xz"), QStringLiteral("txz")}},
        {QStringLiteral("lzma"), {QStringLiteral("tar.lzma"), QStringLiteral("tlz")}},
    };
    // tar, tar.Z, cpio and other suffixes without an entry give an empty string, and the command
    // then carries no level option at all.
    for (const auto &[module, identifiers] : modules) {
        if (identifiers.contains(identifier)) {
            return module;
        }
    }
    return {};
}

PLMErrorValue lineFeedRefused(const QString &tool)
{
    return PLMError(
        kPLMArchiveNameRefusedError,
        QStringLiteral("%1 cannot take a name that holds a line break. Rename it or choose a tar format.").arg(tool));
}

bool anyNameHoldsLineBreak(const QList<QByteArray> &names)
{
    for (const QByteArray &name : names) {
        // A carriage return is refused too, not just the line feed that joined() puts after each
        // name.
        if (name.contains('\n') || name.contains('\r')) {
            return true;
        }
    }
    return false;
}

// Puts the separator after the last name as well: "a" and "b" with a comma would become "a,b,".
// Names stay raw bytes, so ones that are not valid UTF-8 pass unchanged.
QByteArray joined(const QList<QByteArray> &names, char separator)
{
    QByteArray out;
    for (const QByteArray &name : names) {
        out += name;
        out += separator;
    }
    return out;
}

} // namespace

QList<PLMArchiveFormat> PLMArchiveBuiltInFormats()
{
    QList<PLMArchiveFormat> formats;
    for (const char *identifier : kBuiltInFormats) {
        const QString id = QLatin1String(identifier);
        formats.append({id, toolFor(id)});
    }
    return formats;
}

QList<PLMArchiveFormat> PLMArchiveFormats()
{
    QList<PLMArchiveFormat> formats = PLMArchiveBuiltInFormats();
    std::optional<QString> sevenZip = PLMExecutablePathForName(QStringLiteral("7zz"));
    // 7z is looked for only when 7zz is missing, so the list holds one 7z entry even where both
    // are installed.
    if (!sevenZip) {
        sevenZip = PLMExecutablePathForName(QStringLiteral("7z"));
    }
    if (sevenZip) {
        formats.append({QStringLiteral("7z"), *sevenZip});
    }
    if (const std::optional<QString> rar = PLMExecutablePathForName(QStringLiteral("rar"))) {
        formats.append({QStringLiteral("rar"), *rar});
    }
    return formats;
}

// zip counts although its branch below puts no password in the command: PLMCreateArchive writes
// such an archive itself before it would get there.
bool PLMArchiveFormatSupportsPassword(const QString &identifier)
{
    return identifier == QLatin1String("zip") || identifier == QLatin1String("7z")
        || identifier == QLatin1String("rar");
}

bool PLMArchiveFormatSupportsRecoveryRecord(const QString &identifier)
{
    return identifier == QLatin1String("rar");
}

QString PLMCompressionLabelForLevel(int level)
{
    if (level < 2) {
        return QStringLiteral("Fast");
    }
    if (level > 8) {
        return QStringLiteral("Maximum");
    }
    if (level == 5) {
        return QStringLiteral("Normal");
    }
    return QString::number(level);
}

int PLMDefaultCompressionLevel(const QString &method)
{
    if (method == QLatin1String("Fast")) {
        return 1;
    }
    if (method == QLatin1String("Maximum")) {
        return 9;
    }
    // "Normal", an empty setting and unknown words end here, and so does a number as text: "7"
    // gives 5.
    return 5;
}

std::variant<PLMArchiveCommand, PLMErrorValue> PLMArchiveCommandFor(const PLMArchiveJob &job)
{
    const QString id = job.format.identifier;
    // Out-of-range levels are pulled in, 12 to 9 and -1 to 0, so the options below hold one digit.
    const int level = std::clamp(job.level, 0, 9);
    PLMArchiveCommand command;
    command.program = job.format.tool;
    if (job.encodeFileNames) {
        command.environment = {QStringLiteral("LANG=en_US.UTF-8"), QStringLiteral("LC_CTYPE=UTF-8")};
    }
    // Checked before any branch, as 7-Zip and rar take the password as a line of input: a break
    // inside it would end the answer early.
    if (job.password.contains(QLatin1Char('\n')) || job.password.contains(QLatin1Char('\r'))) {
        return PLMError(kPLMArchiveNameRefusedError, QStringLiteral("A password cannot hold a line break."));
    }

    if (id == QLatin1String("zip")) {
        if (anyNameHoldsLineBreak(job.names)) {
            return lineFeedRefused(QStringLiteral("zip"));
        }
        // -nw: names are names, not patterns; -@: they come one a line, every
        // item by itself (no -r); -y: a link is stored as a link.
        command.arguments
            = {QStringLiteral("-q"), QStringLiteral("-nw"), QStringLiteral("-y"), QStringLiteral("-%1").arg(level)};
        if (job.encodeFileNames) {
            command.arguments.append(QStringLiteral("-UN=UTF8"));
        }
        command.arguments << job.archivePath << QStringLiteral("-@");
        command.standardInput = joined(job.names, '\n');
        return command;
    }
    if (id == QLatin1String("7z")) {
        if (anyNameHoldsLineBreak(job.names)) {
            return lineFeedRefused(QStringLiteral("7-Zip"));
        }
        // -snl: a link is stored as a link.
        command.arguments = {QStringLiteral("a"),        QStringLiteral("-t7z"), QStringLiteral("-mx=%1").arg(level),
                             QStringLiteral("-bd"),      QStringLiteral("-spd"), QStringLiteral("-snl"),
                             QStringLiteral("-scsUTF-8")};
        if (!job.password.isEmpty()) {
            // Asked on standard input: once to set, once to verify.
            command.arguments << QStringLiteral("-p") << QStringLiteral("-mhe=on");
            const QByteArray line = job.password.toUtf8() + '\n';
            command.standardInput = line + line;
        }
        // Without the @ the path of the list would be taken for a file to add.
        command.arguments << job.archivePath << QLatin1Char('@') + job.listFilePath;
        command.listFile = joined(job.names, '\n');
        return command;
    }
    if (id == QLatin1String("rar")) {
        if (anyNameHoldsLineBreak(job.names)) {
            return lineFeedRefused(QStringLiteral("rar"));
        }
        // Level 9 gives -m4: the halved level, at most 4.
        command.arguments
            = {QStringLiteral("a"), QStringLiteral("-r"), QStringLiteral("-m%1").arg(std::min(level / 2, 4)),
               QStringLiteral("-scfl"), QStringLiteral("-idq")};
        if (!job.password.isEmpty()) {
            // A terminal gives control characters a meaning (^C, ^U, DEL).
            const bool control = std::any_of(job.password.begin(), job.password.end(),
                                             [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
            if (control) {
                return PLMError(kPLMArchiveNameRefusedError,
                                QStringLiteral("A rar password cannot hold control characters."));
            }
            // The bare -p makes rar prompt for the password, which the two terminal answers below
            // satisfy.
            command.arguments << QStringLiteral("-p");
            command.terminalPassword = job.password.toUtf8();
            command.terminalAnswers = 2;
        }
        if (job.recoveryRecord) {
            command.arguments << QStringLiteral("-rr5p");
        }
        command.arguments << job.archivePath << QLatin1Char('@') + job.listFilePath;
        command.listFile = joined(job.names, '\n');
        return command;
    }

    // The tar family and the other bsdtar formats: the format follows the
    // archive's suffix; names come NUL-separated, never as patterns.
    command.arguments = {QStringLiteral("-c"), QStringLiteral("-a")};
    // tz names its compression outright with -Z, iso and xar their format, instead of leaving it
    // to the suffix that -a reads.
    if (id == QLatin1String("tz")) {
        command.arguments << QStringLiteral("-Z");
    } else if (id == QLatin1String("iso")) {
        command.arguments << QStringLiteral("--format") << QStringLiteral("iso9660") << QStringLiteral("--options")
                          << QStringLiteral("iso9660:rockridge,iso9660:joliet");
    } else if (id == QLatin1String("xar")) {
        command.arguments << QStringLiteral("--format") << QStringLiteral("xar");
    }
    // For tgz at level 5 this adds --options gzip:compression-level=5.
    if (const QString module = levelModule(id); !module.isEmpty()) {
        command.arguments << QStringLiteral("--options")
                          << QStringLiteral("%1:compression-level=%2").arg(module).arg(level);
    }
    // Without -H bsdtar would store the links in the work folder themselves instead of the sources
    // they point to.
    if (job.namesAreLinks) {
        command.arguments << QStringLiteral("-H");
    }
    command.arguments << QStringLiteral("-f") << job.archivePath << QStringLiteral("--null") << QStringLiteral("-T")
                      << QStringLiteral("-");
    // A file name can hold any byte but NUL and the slash, so this branch needs no check for line
    // breaks.
    command.standardInput = joined(job.names, '\0');
    return command;
}
