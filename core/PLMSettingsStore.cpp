// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMSettingsStore.h"

#include "core/PLMPreviewFont.h"

#include "core/PLMAppCatalog.h"
#include "platform/PLMStandardLocations.h"
#include "platform/PLMUserDefaults.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>

#include <array>
#include <cmath>
#include <mutex>

#include <unistd.h>

namespace {

// Bounds of a stored font size in points. repairFontSize() forces both size keys into this range
// when the defaults are registered; the typed setters do not apply it.
constexpr int kMinimumFontSize = 8;
constexpr int kMaximumFontSize = 28;
// Stands in when a size of zero or less, or one that is no number, reaches a font getter.
constexpr double kFallbackFontSize = 12;
// The contrast WCAG asks of normal-size text at level AA, on a scale from 1 to 21.
constexpr double kReadableContrast = 4.5;

const QString kSystemPreset = QStringLiteral("System");
// A stored marker rather than a family to look up: fileListFont() turns it into the desktop's
// general font.
const QString kSystemFontName = QStringLiteral("System Font Regular");
const QString kSystemMonospacedName = QStringLiteral("SF Mono");

// Values accepted for the viewer and editor settings without asking the application catalogue.
// They are compared as exact texts, so changing one here makes checkApplicationValue() treat the
// stored old text as an application.
const QStringList kApplicationBuiltIns = {QStringLiteral("Internal"), QStringLiteral("Quick Look"),
                                          QStringLiteral("Default app"), QStringLiteral("Internal Editor")};
// The texts allowed in the archive format setting, matched exactly and case-sensitively. The
// registered default "zip" must stay in the list, or validation would store a replacement at every
// start.
const QStringList kArchiveFormats
    = {QStringLiteral("zip"),     QStringLiteral("tar"),      QStringLiteral("tar.gz"), QStringLiteral("tgz"),
       QStringLiteral("tar.bz2"), QStringLiteral("tbz"),      QStringLiteral("tbz2"),   QStringLiteral("tar.xz"),
       QStringLiteral("txz"),     QStringLiteral("tar.lzma"), QStringLiteral("tlz"),    QStringLiteral("tar.Z"),
       QStringLiteral("tz"),      QStringLiteral("taz"),      QStringLiteral("cpio"),   QStringLiteral("pax"),
       QStringLiteral("ar"),      QStringLiteral("shar"),     QStringLiteral("xar"),    QStringLiteral("iso"),
       QStringLiteral("7z"),      QStringLiteral("rar")};
const QStringList kArchiveMethods = {QStringLiteral("Fast"), QStringLiteral("Normal"), QStringLiteral("Maximum")};
// These are the names that may be stored, not the families that get drawn; PLMPreviewFontForName()
// maps them to installed fonts.
const QStringList kPreviewFontNames = {kSystemMonospacedName, QStringLiteral("Menlo"), QStringLiteral("Monaco")};

// Entry 0 belongs to group 1, since groups are numbered from 1 and 0 means "no match". The texts
// have the form a user may type and go through parseExtensions() like stored ones. An extension
// listed in two groups takes the colour of the higher one.
const std::array<const char *, kPLMFileTypeGroupCount> kFileTypeExtensionDefaults = {
    "md, markdown, mdown, mkdn",
    "png, jpg, jpeg, gif, webp, heic, heif, tif, tiff, bmp, svg, avif, ico, raw, dng",
    "mp4, mov, mkv, avi, webm, m4v, mpeg, mpg, wmv, flv, ogv, 3gp",
    "mp3, wav, m4a, aac, flac, ogg, opus, aiff, aif, wma, alac",
    "ini, json, cfg, config, yml, yaml, toml, xml, plist, conf, env, properties",
    "py, c, h, cpp, hpp, cc, m, mm, swift, js, jsx, ts, tsx, java, kt, kts, go, rs, rb, php, sh, zsh, bash, fish, "
    "css, scss, sql",
    "zip, 7z, rar, tar, tar.gz, gzip, gz, bz2, xz, tgz, tbz, tbz2, txz, dmg, iso, xar, cpio",
    "pdf, doc, docx, dox, txt, rtf, rtfd, odt, ott, pages, tex, epub, mobi, wps, abw",
};

// The Menlo and Monaco of stored settings map to the monospaced fonts a
// Linux desktop has; the first installed wins, else the system fixed font.
const QStringList kMenloStandIns
    = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Hack"), QStringLiteral("Noto Sans Mono")};
const QStringList kMonacoStandIns
    = {QStringLiteral("Liberation Mono"), QStringLiteral("Noto Sans Mono"), QStringLiteral("DejaVu Sans Mono")};

// Colour reading as the stored texts were always read: every "#" removed,
// leading white space skipped, an optional "0x", then hexadecimal digits up to
// the first other character, saturating at 32 bits.
std::optional<quint32> scanHex(QString text)
{
    // Short forms are not expanded: "#FFF" reads as 0x000FFF, which colorForKey() turns into red
    // 0, green 15, blue 255.
    text.remove(QLatin1Char('#'));
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    // The prefix alone is not a number: for "0x" the scan starts at the end of the text, finds no
    // digit and returns nothing.
    if (i + 1 < text.size() && text.at(i) == QLatin1Char('0')
        && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        i += 2;
    }
    quint64 value = 0;
    bool any = false;
    for (; i < text.size(); ++i) {
        // For a character that is no hexadecimal digit this gives 0, which is not used because the
        // test below ends the loop first.
        const int digit = QStringView(text).mid(i, 1).toInt(nullptr, 16);
        const QChar c = text.at(i);
        const bool isHex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
        if (!isHex) {
            break;
        }
        any = true;
        // The sum is formed in 64 bits so it cannot wrap before it is capped. "123456789" is
        // 0x12345678 after eight digits; the ninth would give 0x123456789, so the value becomes
        // 0xFFFFFFFF and stays there for further digits.
        value = std::min<quint64>(value * 16 + quint64(digit), 0xFFFFFFFFull);
    }
    // Nothing is returned for a text without digits, so that an empty setting can be told from
    // "0", which is black.
    return any ? std::optional<quint32>(quint32(value)) : std::nullopt;
}

// Turns a channel from 0 to 1 into two upper-case digits, clamping values outside that range
// first. The zero padding keeps every channel two digits wide: 15/255 gives "0F", and 0.5 gives
// 127.5, rounded to 128, hence "80".
QString hexComponent(float component)
{
    const int value = int(std::nearbyint(std::clamp(component, 0.0f, 1.0f) * 255.0f));
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// Undoes the sRGB transfer curve for one channel, since luminance has to be summed from linear
// light. Near black the curve is a straight line, hence the two cases.
double linearComponent(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Weighted sum of the linear channels, from 0 for black to 1 for white. Alpha plays no part.
double relativeLuminance(const QColor &color)
{
    // An invalid colour has no channels to measure, so it counts as a middle luminance, not as
    // black.
    if (!color.isValid()) {
        return 0.5;
    }
    const QColor rgb = color.toRgb();
    return 0.2126 * linearComponent(rgb.redF()) + 0.7152 * linearComponent(rgb.greenF())
        + 0.0722 * linearComponent(rgb.blueF());
}

// Gives the same result whichever colour comes first, from 1 for equal luminances to 21 for black
// on white: (1 + 0.05) / (0 + 0.05). The 0.05 also keeps the divisor above zero.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A colour found by searchTowards() and how far it lies from the candidate: 0 is the candidate
// itself, 1 the target. The caller compares fractions to choose the smaller change.
struct Readable {
    QColor color;
    double fraction;
};

// Blends the candidate towards the target in steps of one hundredth and returns the first mix that
// reaches kReadableContrast. Mid grey (0.5) on white has a ratio of about 3.98; towards black, a
// fraction of 0.06 gives about 4.43 and 0.07 about 4.51, so 0.07 is returned.
Readable searchTowards(const QColor &candidate, const QColor &target, const QColor &background)
{
    if (!candidate.isValid()) {
        return {target, 1.0};
    }
    const QColor c = candidate.toRgb();
    const QColor t = target.toRgb();
    for (int i = 0; i <= 100; ++i) {
        const double f = i / 100.0;
        const auto mix = [f](double from, double to) { return from + (to - from) * f; };
        const QColor mixed = QColor::fromRgbF(float(mix(c.redF(), t.redF())), float(mix(c.greenF(), t.greenF())),
                                              float(mix(c.blueF(), t.blueF())), float(mix(c.alphaF(), t.alphaF())));
        if (contrastRatio(mixed, background) >= kReadableContrast) {
            return {mixed, f};
        }
    }
    // No step was enough, as when moving towards white on a white background. The target comes
    // back with the largest fraction, so the other direction wins if it found anything nearer.
    return {target, 1.0};
}

// The extensions of one group: split at , ; blank tab and line feed,
// lower-cased, leading "*" and "." removed.
QStringList parseExtensions(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,; \\t\\n]"));
    QStringList result;
    for (QString piece : text.split(separators, Qt::SkipEmptyParts)) {
        piece = piece.toLower();
        qsizetype start = 0;
        // Just the leading characters go, so "*.TAR.GZ" becomes "tar.gz" and keeps its inner dot.
        while (start < piece.size() && (piece.at(start) == QLatin1Char('*') || piece.at(start) == QLatin1Char('.'))) {
            ++start;
        }
        piece = piece.mid(start);
        // A piece such as "*." has nothing left and is dropped; an empty extension would otherwise
        // match any name that ends in a dot.
        if (!piece.isEmpty()) {
            result.append(piece);
        }
    }
    return result;
}

// Returns the family at the given size, or a copy of the fallback at that size when the family is
// empty or not installed. The check comes first because Qt would quietly substitute another font
// for an unknown family.
QFont namedFontOr(const QString &family, double size, const QFont &fallback)
{
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
        QFont font(family);
        font.setPointSizeF(size);
        return font;
    }
    QFont font = fallback;
    font.setPointSizeF(size);
    return font;
}

// The desktop's fixed font, unless it resolves to a family that Qt does not
// draw with fixed pitch (fontconfig may answer "monospace" with a variable
// font); then the first installed family that is. Looked up once: the font
// database is slow to walk and fonts rarely change while we run.
QString fixedPitchSystemFamily()
{
    static const QString family = [] {
        const QString resolved = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
        if (QFontDatabase::isFixedPitch(resolved)) {
            // The empty text tells the caller to stay with the system's fixed font; namedFontOr()
            // takes its fallback for it.
            return QString();
        }
        for (const QString &standIn : kMenloStandIns + kMonacoStandIns) {
            if (QFontDatabase::hasFamily(standIn) && QFontDatabase::isFixedPitch(standIn)) {
                return standIn;
            }
        }
        const QStringList families = QFontDatabase::families();
        for (const QString &candidate : families) {
            if (QFontDatabase::isFixedPitch(candidate) && !QFontDatabase::isPrivateFamily(candidate)) {
                return candidate;
            }
        }
        // With no fixed-pitch family installed, the empty text again leaves the choice to the
        // system font.
        return QString();
    }();
    return family;
}

// The comparison is written so that a NaN fails it too and gets the fallback size.
double sizeOrFallback(double size)
{
    return size > 0 ? size : kFallbackFontSize;
}

} // namespace

// Builds the key from a group number that starts at 1: group 3 gives "appearance.fileTypeColor3".
// The number is part of the stored key, so renumbering groups would attach saved colours to other
// groups.
QString PLMFileTypeColorKey(unsigned long group)
{
    return QStringLiteral("appearance.fileTypeColor%1").arg(group);
}

QString PLMFileTypeExtensionsKey(unsigned long group)
{
    return QStringLiteral("appearance.fileTypeExtensions%1").arg(group);
}

// The state behind the store. The defaults and the notification centre are held by reference and
// must outlive it.
struct PLMSettingsStore::Private {
    Private(PLMUserDefaults &defaults, PLMNotificationCenter &center) : defaults(defaults), center(center) { }

    PLMUserDefaults &defaults;
    PLMNotificationCenter &center;
    std::optional<PLMSettingsLoadProblem> loadProblem;
    // Guards the two caches below.
    mutable std::mutex cacheMutex;
    // The parsed extension lists, entry 0 for group 1; empty until the first file name is looked
    // up after a change.
    mutable std::optional<std::array<QStringList, kPLMFileTypeGroupCount>> extensions;
    // A group's readable colour on the plain and the selected background,
    // for the palette colours it was worked out against: a list paints it
    // on every row.
    struct ReadableColour {
        // The two palette colours are the key of the entry: if either differs from the current
        // palette, the colour is worked out again.
        QRgb paletteText = 0;
        QRgb paletteBackground = 0;
        QColor colour;
    };
    // Indexed by group number minus one, then by 0 for a plain row and 1 for a selected one.
    mutable std::array<std::array<std::optional<ReadableColour>, 2>, kPLMFileTypeGroupCount> readableColours;

    // Must follow any write that can alter extensions or colours, because the cached entries
    // record the palette but not the settings they came from. It takes the lock itself, so do not
    // call it with cacheMutex held.
    void dropCaches()
    {
        std::lock_guard lock(cacheMutex);
        extensions.reset();
        readableColours = {};
    }
};

PLMSettingsStore &PLMSettingsStore::sharedStore()
{
    static PLMSettingsStore store(PLMUserDefaults::standardUserDefaults());
    return store;
}

// Takes over a problem met while loading, then registers and repairs the settings, then checks
// that they can be written. An earlier load problem is kept and the write check is skipped, so a
// caller learns of the first cause.
PLMSettingsStore::PLMSettingsStore(PLMUserDefaults &defaults, PLMNotificationCenter &center)
    : d(std::make_unique<Private>(defaults, center))
{
    noteLoadProblem();
    registerDefaults();
    // A folder or file that cannot be written would lose every change
    // silently: the first write (the repairs above always store the font
    // sizes) tells.
    if (!d->loadProblem && !d->defaults.synchronize()) {
        // Creating the folder again shows where the failure lies: if that fails, its error is the
        // reason given, otherwise the file itself is to blame.
        const QString path = d->defaults.filePath();
        const PLMResult<void> folder = PLMMakePrivateFolder(QFileInfo(path).absolutePath());
        QString reason
            = folder ? QStringLiteral("The settings file cannot be written.") : folder.error().localizedDescription();
        d->loadProblem = PLMSettingsLoadProblem{PLMSettingsLoadProblem::Kind::CannotSave, path, {}, reason};
    }
}

PLMSettingsStore::~PLMSettingsStore() = default;

// Sorts the problem reported by the defaults into a kind. A path under which the old file was kept
// means Damaged; without one, a file that exists but may not be read, or something there that is
// no regular file, such as a folder, means Unreadable.
void PLMSettingsStore::noteLoadProblem()
{
    std::optional<PLMUserDefaultsLoadProblem> problem = d->defaults.takeLoadProblem();
    if (!problem) {
        return;
    }
    // access() takes the path in the file system's own encoding, not as a QString.
    const QByteArray path = QFile::encodeName(problem->filePath);
    const bool unreadable = problem->keptAsPath.isEmpty() && ::access(path.constData(), R_OK) != 0
        && QFileInfo::exists(problem->filePath);
    const bool notAFile = problem->keptAsPath.isEmpty() && QFileInfo::exists(problem->filePath)
        && !QFileInfo(problem->filePath).isFile();
    d->loadProblem = PLMSettingsLoadProblem{unreadable || notAFile ? PLMSettingsLoadProblem::Kind::Unreadable
                                                                   : PLMSettingsLoadProblem::Kind::Damaged,
                                            problem->filePath, problem->keptAsPath, problem->reason};
}

// Builds the whole set of registered values. resetDefaults() uses its keys as the list of what to
// clear, so a setting missing here also survives a reset.
QVariantMap PLMSettingsStore::defaults()
{
    QVariantMap values{
        {QLatin1String(PLMSettingViewFilesWith), QStringLiteral("Internal")},
        {QLatin1String(PLMSettingOpenImagesWithInternalViewer), true},
        {QLatin1String(PLMSettingEditFilesWith), PLMAppCatalog::defaultEditorValue()},
        {QLatin1String(PLMSettingFavorites), QVariantList()},
        {QLatin1String(PLMSettingGoRootOnDriveChange), false},
        {QLatin1String(PLMSettingNumericPlusSelectFilesOnly), true},
        {QLatin1String(PLMSettingCalculateFolderSizeOnSpace), true},
        {QLatin1String(PLMSettingMoveToTrash), true},
        {QLatin1String(PLMSettingAlwaysShowTabBar), true},
        {QLatin1String(PLMSettingShowHiddenFiles), false},
        {QLatin1String(PLMSettingShowFullFileName), true},
        {QLatin1String(PLMSettingShowSidebar), false},
        {QLatin1String(PLMSettingShowSidePreview), false},
        {QLatin1String(PLMSettingIgnoreSystemFKeys), true},
        {QLatin1String(PLMSettingFileListFontName), kSystemFontName},
        {QLatin1String(PLMSettingFileListFontSize), 12},
        {QLatin1String(PLMSettingPreviewFontName), kSystemMonospacedName},
        {QLatin1String(PLMSettingPreviewFontSize), 12},
        {QLatin1String(PLMSettingColorPreset), kSystemPreset},
        {QLatin1String(PLMSettingUseButtonBarGradient), true},
        {QLatin1String(PLMSettingUseSystemBarColors), false},
        {QLatin1String(PLMSettingShareAnonymousDiagnostics), true},
        {QLatin1String(PLMSettingUseFileTypeColors), true},
        {QLatin1String(PLMSettingPlayDeleteSound), true},
        {QLatin1String(PLMSettingArchiveFormat), QStringLiteral("zip")},
        {QLatin1String(PLMSettingArchiveMethod), QStringLiteral("Normal")},
        {QLatin1String(PLMSettingArchiveEncryption), false},
        {QLatin1String(PLMSettingArchiveEncodeFileNames), false},
        {QLatin1String(PLMSettingTerminalApp), QString()},
        {QLatin1String(PLMSettingTerminalAppDetected), false},
        {QLatin1String(PLMSettingCommandTool), QString()},
        {QLatin1String(PLMSettingCommandYolo), false},
        {QLatin1String(PLMSettingCommandLlamaModelPath), QString()},
        {QLatin1String(PLMSettingSaveCommandLine), true},
    };
    // Groups count from 1 and the table from 0, hence the shift by one.
    for (int group = 1; group <= kPLMFileTypeGroupCount; ++group) {
        values.insert(PLMFileTypeExtensionsKey(group), QLatin1String(kFileTypeExtensionDefaults[group - 1]));
    }
    // The colour keys take their defaults from the preset "System".
    const QVariantMap system = appearancePresetValuesForName(kSystemPreset);
    // These are inserted last, so a preset value replaces an entry above that has the same key.
    for (auto it = system.begin(); it != system.end(); ++it) {
        values.insert(it.key(), it.value());
    }
    return values;
}

// Keys that are erased from the stored settings at every registerDefaults(). Do not reuse one of
// these names for a new setting: its value would be gone after the next start.
const QStringList &PLMSettingsStore::retiredKeys()
{
    static const QStringList keys = {
        QStringLiteral("general.language"),
        QStringLiteral("general.checkForUpdates"),
        QStringLiteral("view.sizeHeaderFooter"),
        QStringLiteral("view.sizeColumns"),
        QStringLiteral("view.useThumbsFull"),
        QStringLiteral("view.useThumbsBrief"),
        QStringLiteral("view.columnWidthMode"),
        QStringLiteral("view.columnWidth"),
        QStringLiteral("appearance.alternateBackground"),
        QStringLiteral("appearance.alternateBackgroundColor"),
        QStringLiteral("terminal.shell"),
        QStringLiteral("terminal.openBehavior"),
        QStringLiteral("terminal.keepHistory"),
        QStringLiteral("terminal.closeOutputOnSuccess"),
        QStringLiteral("advanced.saveOpenedFolders"),
        QStringLiteral("advanced.savePanelsState"),
        QStringLiteral("advanced.saveFolderHistory"),
        QStringLiteral("advanced.confirmDeleteEmptyFolders"),
        QStringLiteral("advanced.confirmChangingExtension"),
        QStringLiteral("advanced.confirmDragDrop"),
    };
    return keys;
}

// The defaults go in first because the validation reads through them: a key without a stored value
// is then judged by its registered one. The caches go last because the repairs write past
// flushChange().
void PLMSettingsStore::registerDefaults()
{
    d->defaults.registerDefaults(defaults());
    validateStoredSettings();
    d->dropCaches();
}

// Repairs stored values that no longer make sense. It writes straight to the defaults, so no
// change notice is posted; resetDefaults() posts its own afterwards.
void PLMSettingsStore::validateStoredSettings()
{
    for (const QString &key : retiredKeys()) {
        d->defaults.removeObjectForKey(key);
    }

    const QString presetKey = QLatin1String(PLMSettingColorPreset);
    // Only a stored preset is judged. An unknown one is replaced by "System" together with all of
    // that preset's values, so that the name and the colours agree.
    if (d->defaults.hasStoredValue(presetKey)) {
        const QString preset = d->defaults.stringForKey(presetKey);
        if (preset.isEmpty() || !appearancePresetNames().contains(preset)) {
            d->defaults.setString(kSystemPreset, presetKey);
            const QVariantMap values = appearancePresetValuesForName(kSystemPreset);
            for (auto it = values.begin(); it != values.end(); ++it) {
                d->defaults.setObject(it.value(), it.key());
            }
        }
    }

    checkApplicationValue(QLatin1String(PLMSettingViewFilesWith), QStringLiteral("Internal"));
    checkApplicationValue(QLatin1String(PLMSettingEditFilesWith), PLMAppCatalog::defaultEditorValue());

    // The empty text counts as no choice and is stored again at every start.
    const QString terminalKey = QLatin1String(PLMSettingTerminalApp);
    if (!PLMAppCatalog::terminalTitles().contains(d->defaults.stringForKey(terminalKey))) {
        d->defaults.setString(QString(), terminalKey);
    }
    checkAllowedValue(QLatin1String(PLMSettingPreviewFontName), kPreviewFontNames, kSystemMonospacedName);
    checkAllowedValue(QLatin1String(PLMSettingArchiveFormat), kArchiveFormats, QStringLiteral("zip"));
    checkAllowedValue(QLatin1String(PLMSettingArchiveMethod), kArchiveMethods, QStringLiteral("Normal"));
    // Sizes are written back even when they were fine, which gives the constructor's check
    // something to save.
    repairFontSize(QLatin1String(PLMSettingFileListFontSize));
    repairFontSize(QLatin1String(PLMSettingPreviewFontSize));
    (void)d->defaults.synchronize();
}

// Accepts a built-in name or a value the catalogue resolves to an application. A stored editor
// that has since been removed from the system is thus replaced by the default.
void PLMSettingsStore::checkApplicationValue(const QString &key, const QString &defaultValue)
{
    const QString value = d->defaults.stringForKey(key);
    const bool valid = !value.isEmpty()
        && (kApplicationBuiltIns.contains(value) || PLMAppCatalog::applicationURLForStoredValue(value).has_value());
    // A registered default that names no installed application stays
    // unstored: the first start stores nothing but the repairs it must.
    if (!valid && d->defaults.hasStoredValue(key)) {
        d->defaults.setString(defaultValue, key);
    }
}

// Compares exactly, so "ZIP" is replaced by "zip". An unset key stores nothing as long as its
// registered default is in the allowed list.
void PLMSettingsStore::checkAllowedValue(const QString &key, const QStringList &allowed, const QString &defaultValue)
{
    const QString value = d->defaults.stringForKey(key);
    if (value.isEmpty() || !allowed.contains(value)) {
        d->defaults.setString(defaultValue, key);
    }
}

// Rounds to whole points and then clamps: 11.5 becomes 12, 40 becomes 28 and 0 becomes 8.
void PLMSettingsStore::repairFontSize(const QString &key)
{
    double size = d->defaults.doubleForKey(key);
    // Infinity and NaN have no integer value, so the registered size replaces them before the
    // conversion below.
    if (!std::isfinite(size)) {
        size = d->defaults.registeredDefaults().value(key).toDouble();
    }
    const qint64 rounded = qint64(std::round(size)); // halves away from zero
    d->defaults.setInteger(std::clamp<qint64>(rounded, kMinimumFontSize, kMaximumFontSize), key);
}

QString PLMSettingsStore::stringForKey(const QString &key) const
{
    return d->defaults.stringForKey(key);
}

QVariantList PLMSettingsStore::arrayForKey(const QString &key) const
{
    return d->defaults.arrayForKey(key);
}

bool PLMSettingsStore::boolForKey(const QString &key) const
{
    return d->defaults.boolForKey(key);
}

qint64 PLMSettingsStore::integerForKey(const QString &key) const
{
    return d->defaults.integerForKey(key);
}

double PLMSettingsStore::doubleForKey(const QString &key) const
{
    return d->defaults.doubleForKey(key);
}

bool PLMSettingsStore::hasStoredValue(const QString &key) const
{
    return d->defaults.hasStoredValue(key);
}

// Reads the low 24 bits as red, green and blue: "#1E90FF" gives 30, 144, 255. With eight digits
// the top byte is ignored and the colour is opaque. A text without digits, such as the empty one
// for "system colour", gives the fallback.
QColor PLMSettingsStore::colorForKey(const QString &key, const QColor &fallback) const
{
    const std::optional<quint32> value = scanHex(stringForKey(key));
    if (!value) {
        return fallback;
    }
    return QColor::fromRgb(int((*value >> 16) & 255), int((*value >> 8) & 255), int(*value & 255));
}

// Both the marker name and a family that is not installed end in the desktop's general font, at
// the stored size.
QFont PLMSettingsStore::fileListFont() const
{
    const double size = sizeOrFallback(doubleForKey(QLatin1String(PLMSettingFileListFontSize)));
    const QString name = stringForKey(QLatin1String(PLMSettingFileListFontName));
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    return namedFontOr(name == kSystemFontName ? QString() : name, size, system);
}

QFont PLMSettingsStore::previewTextFont() const
{
    return PLMPreviewFontForName(stringForKey(QLatin1String(PLMSettingPreviewFontName)),
                                 doubleForKey(QLatin1String(PLMSettingPreviewFontSize)));
}

QFont PLMPreviewFontForName(const QString &name, double pointSize)
{
    const double size = sizeOrFallback(pointSize);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!name.isEmpty() && name != kSystemMonospacedName && QFontDatabase::hasFamily(name)) {
        return namedFontOr(name, size, fixed);
    }
    // One branch is a temporary, so the whole expression yields a temporary list; binding it to a
    // const reference keeps it alive to the end of the function.
    const QStringList &standIns = name == QLatin1String("Menlo") ? kMenloStandIns
        : name == QLatin1String("Monaco")                        ? kMonacoStandIns
                                                                 : QStringList();
    for (const QString &family : standIns) {
        if (QFontDatabase::hasFamily(family) && QFontDatabase::isFixedPitch(family)) {
            return namedFontOr(family, size, fixed);
        }
    }
    return namedFontOr(fixedPitchSystemFamily(), size, fixed);
}

// Finds the group of a file name and returns its colour, shifted towards black or white where it
// would be hard to read on the row's background. Returns nothing when the colours are switched off
// or no group matches; the caller then uses its ordinary text colour.
std::optional<QColor> PLMSettingsStore::fileTypeTextColorForFileName(const QString &fileName, bool selected) const
{
    if (fileName.isEmpty() || !boolForKey(QLatin1String(PLMSettingUseFileTypeColors))) {
        return std::nullopt;
    }
    // The lists are copied under the lock and matched outside it. The copy is cheap because Qt's
    // lists share their data until one is changed.
    std::array<QStringList, kPLMFileTypeGroupCount> extensions;
    {
        std::lock_guard lock(d->cacheMutex);
        // Parsed on the first lookup and kept until dropCaches(), since this runs for every
        // painted row.
        if (!d->extensions) {
            d->extensions.emplace();
            for (int group = 1; group <= kPLMFileTypeGroupCount; ++group) {
                (*d->extensions)[group - 1] = parseExtensions(stringForKey(PLMFileTypeExtensionsKey(group)));
            }
        }
        extensions = *d->extensions;
    }
    // parseExtensions() has lower-cased the lists, so this makes the match ignore case.
    const QString name = fileName.toLower();
    int matched = 0;
    for (int group = 1; group <= kPLMFileTypeGroupCount; ++group) {
        // Read only: a shared copy is never detached.
        for (const QString &extension : std::as_const(extensions[group - 1])) {
            // Matches the whole name or an ending after a dot: "a.tar.gz" fits both "tar.gz" and
            // "gz", but "targz" does not fit "gz". The size test comes before the index so that it
            // cannot fall below zero.
            if (name == extension
                || (name.endsWith(extension) && name.size() > extension.size()
                    && name.at(name.size() - extension.size() - 1) == QLatin1Char('.'))) {
                matched = group; // the last matching group wins
                // Leaves just this group's list. If a user adds "txt" to group 1, "a.txt" still
                // ends up in group 8, which lists it by default.
                break;
            }
        }
    }
    if (matched == 0) {
        return std::nullopt;
    }
    const QPalette palette = QGuiApplication::palette();
    const QColor paletteText = palette.color(QPalette::Text);
    const QColor paletteBackground = palette.color(selected ? QPalette::Highlight : QPalette::Base);
    std::optional<Private::ReadableColour> &cached = d->readableColours[size_t(matched - 1)][selected ? 1 : 0];
    {
        std::lock_guard lock(d->cacheMutex);
        // A change of the desktop's palette shows here as a mismatch; a change of settings has
        // already emptied the entry through dropCaches().
        if (cached && cached->paletteText == paletteText.rgba()
            && cached->paletteBackground == paletteBackground.rgba()) {
            return cached->colour;
        }
    }
    const QColor text = colorForKey(QLatin1String(PLMSettingTextColor), paletteText);
    // A group without a colour of its own takes the text colour setting, and that in turn the
    // palette's text colour.
    const QColor candidate = colorForKey(PLMFileTypeColorKey(matched), text);
    const QColor background = selected ? colorForKey(QLatin1String(PLMSettingSelectionColor), paletteBackground)
                                       : colorForKey(QLatin1String(PLMSettingBackgroundColor), paletteBackground);
    QColor readable;
    if (contrastRatio(candidate, background) >= kReadableContrast) {
        readable = candidate;
    } else {
        // Both directions are tried, and the one that changes the chosen colour less is used.
        const Readable dark = searchTowards(candidate, Qt::black, background);
        const Readable light = searchTowards(candidate, Qt::white, background);
        // Fractions move in steps of 0.01, so the tolerance treats as equal just those from the
        // same step.
        if (std::abs(dark.fraction - light.fraction) > 0.001) {
            readable = dark.fraction < light.fraction ? dark.color : light.color;
        } else {
            // On a tie, the side whose pure colour stands out more from the background decides.
            readable = contrastRatio(Qt::black, background) > contrastRatio(Qt::white, background) ? dark.color
                                                                                                   : light.color;
        }
    }
    std::lock_guard lock(d->cacheMutex);
    cached = Private::ReadableColour{paletteText.rgba(), paletteBackground.rgba(), readable};
    return readable;
}

// The common path of the typed setters: write, then announce. A notice is posted even if the value
// is the one already stored.
void PLMSettingsStore::store(const QVariant &value, const QString &key)
{
    d->defaults.setObject(value, key);
    flushChange({key});
}

void PLMSettingsStore::setString(const QString &value, const QString &key)
{
    store(value, key);
}

void PLMSettingsStore::setBool(bool value, const QString &key)
{
    store(value, key);
}

void PLMSettingsStore::setInteger(qint64 value, const QString &key)
{
    store(value, key);
}

void PLMSettingsStore::setDouble(double value, const QString &key)
{
    store(value, key);
}

void PLMSettingsStore::setArray(const QVariantList &value, const QString &key)
{
    store(value, key);
}

// Stores "#RRGGBB" without alpha: 30, 144, 255 becomes "#1E90FF". An invalid colour is stored as
// black; to return an element to the system colour, store the empty text with setString() instead.
void PLMSettingsStore::setColor(const QColor &color, const QString &key)
{
    QString text = QStringLiteral("#000000");
    if (color.isValid()) {
        const QColor rgb = color.toRgb();
        text = QLatin1Char('#') + hexComponent(rgb.redF()) + hexComponent(rgb.greenF()) + hexComponent(rgb.blueF());
    }
    store(text, key);
}

// Writes the name and all of the preset's values first and posts one notice for them together, so
// an observer does not see a half-applied preset. An unknown name applies "System".
void PLMSettingsStore::applyAppearancePresetNamed(const QString &name)
{
    const QString preset = appearancePresetNames().contains(name) ? name : kSystemPreset;
    d->defaults.setString(preset, QLatin1String(PLMSettingColorPreset));
    const QVariantMap values = appearancePresetValuesForName(preset);
    QStringList keys{QLatin1String(PLMSettingColorPreset)};
    for (auto it = values.begin(); it != values.end(); ++it) {
        d->defaults.setObject(it.value(), it.key());
        keys.append(it.key());
    }
    flushChange(keys);
}

// Removes the stored values so that the registered ones show through, then registers and validates
// again as at a start. Keys outside defaults(), such as the layout and the key bindings, keep
// their values, apart from the tabs below.
void PLMSettingsStore::resetDefaults()
{
    const QVariantMap registered = defaults();
    for (auto it = registered.begin(); it != registered.end(); ++it) {
        d->defaults.removeObjectForKey(it.key());
    }
    // The saved tabs go too: new windows start at home.
    for (const char *key : {PLMLeftPaneTabSessionKey, PLMRightPaneTabSessionKey}) {
        d->defaults.removeObjectForKey(QLatin1String(key));
    }
    registerDefaults();
    // The notice names the registered keys; the tab sessions removed above are not among them.
    flushChange(registered.keys());
}

// The caches are dropped before the post, so an observer that asks for a colour in its callback
// gets one made from the new settings.
void PLMSettingsStore::flushChange(const QStringList &keys)
{
    d->dropCaches();
    // The file follows on the defaults' own queue (about a second later): a
    // setter runs on the GUI thread, which never waits on the disk.
    QVariantMap userInfo;
    // A notice without a key list counts as a change of every key, see notificationConcernsKey().
    if (!keys.isEmpty()) {
        userInfo.insert(QLatin1String(PLMSettingsChangedKeysKey), keys);
    }
    d->center.post(QLatin1String(PLMSettingsDidChangeNotification), this, userInfo);
}

bool PLMSettingsStore::notificationConcernsKey(const PLMNotification &notification, const QString &key)
{
    const auto keys = notification.userInfo.find(QLatin1String(PLMSettingsChangedKeysKey));
    return keys == notification.userInfo.end() || keys->toStringList().contains(key);
}

// The callback gets no value and has to read the setting again. One change that covers many keys,
// such as a preset, calls it once.
PLMNotificationObserver PLMSettingsStore::observeKey(const QString &key, std::function<void()> callback) const
{
    return d->center.addObserver(QLatin1String(PLMSettingsDidChangeNotification), nullptr,
                                 [key, callback = std::move(callback)](const PLMNotification &notification) {
                                     if (notificationConcernsKey(notification, key)) {
                                         callback();
                                     }
                                 });
}

// As above, but the observer is registered with a queue; the key is tested inside the block handed
// over with it.
PLMNotificationObserver PLMSettingsStore::observeKey(const QString &key, PLMDispatchQueueRef queue,
                                                     std::function<void()> callback) const
{
    return d->center.addObserver(QLatin1String(PLMSettingsDidChangeNotification), nullptr, queue,
                                 [key, callback = std::move(callback)](const PLMNotification &notification) {
                                     if (notificationConcernsKey(notification, key)) {
                                         callback();
                                     }
                                 });
}

namespace {
// Sets window frames apart from other keys in the same defaults: "PLMMainWindowFrame" is stored as
// "Window Frame PLMMainWindowFrame". Changing the prefix would lose the saved frames.
QString frameKey(const QString &name)
{
    return QStringLiteral("Window Frame ") + name;
}
} // namespace

// Returns the raw value, whatever its type, so that the key map can judge it.
QVariant PLMSettingsStore::hotkeyBindings() const
{
    return d->defaults.objectForKey(QLatin1String(PLMSettingHotkeyBindings));
}

// No map removes the stored value, while an empty map is stored as such; hotkeyBindings() lets a
// reader tell the two apart. Both cases post the change notice.
void PLMSettingsStore::setHotkeyBindings(const std::optional<QVariantMap> &bindings)
{
    const QString key = QLatin1String(PLMSettingHotkeyBindings);
    if (bindings) {
        d->defaults.setObject(*bindings, key);
    } else {
        d->defaults.removeObjectForKey(key);
    }
    flushChange({key});
}

// An absent value, or one that is no map, reads as an empty map.
QVariantMap PLMSettingsStore::folderAccessGrants() const
{
    return d->defaults.objectForKey(QLatin1String(PLMScopedFolderBookmarksKey)).toMap();
}

void PLMSettingsStore::setFolderAccessGrants(const QVariantMap &grants)
{
    d->defaults.setObject(grants, QLatin1String(PLMScopedFolderBookmarksKey));
}

QVariant PLMSettingsStore::syncPresets() const
{
    return d->defaults.objectForKey(QStringLiteral("sync.presets.v1"));
}

// Written without a change notice. The key text is repeated in syncPresets() and the two must stay
// the same.
void PLMSettingsStore::setSyncPresets(const QVariantList &presets)
{
    d->defaults.setObject(presets, QStringLiteral("sync.presets.v1"));
}

QVariant PLMSettingsStore::quickActionsValue(const QString &key) const
{
    return d->defaults.objectForKey(key);
}

// Stores the items and the two values derived from them, then saves at once. False means either
// that the items were refused or that the save failed; in the second case the new values are
// already set in the defaults.
bool PLMSettingsStore::setQuickActions(const QVariantList &items, bool hasToolbarItems, const QVariantMap &shortcutMap)
{
    // The items go first: if they are refused, the derived values still match the old items.
    if (!d->defaults.setObject(items, QLatin1String(PLMSettingQuickActionsItems))) {
        return false;
    }
    d->defaults.setObject(hasToolbarItems, QLatin1String(PLMSettingQuickActionsHasToolbarItems));
    d->defaults.setObject(shortcutMap, QLatin1String(PLMSettingQuickActionsShortcutMap));
    return d->defaults.synchronize();
}

QStringList PLMSettingsStore::recentHistory() const
{
    QStringList entries;
    for (const QVariant &value : d->defaults.objectForKey(QLatin1String(PLMSettingHistory)).toList()) {
        // Entries that are not texts are skipped, so one odd entry does not cost the rest of the
        // history.
        if (value.typeId() == QMetaType::QString) {
            entries.append(value.toString());
        }
    }
    return entries;
}

void PLMSettingsStore::setRecentHistory(const QStringList &entries)
{
    (void)d->defaults.setObject(QVariantList(entries.cbegin(), entries.cend()), QLatin1String(PLMSettingHistory));
}

// An absent value converts to false, which is the default for this unregistered key.
bool PLMSettingsStore::previewWordWrap() const
{
    return d->defaults.objectForKey(QLatin1String(PLMSettingPreviewWordWrap)).toBool();
}

void PLMSettingsStore::setPreviewWordWrap(bool wrap)
{
    (void)d->defaults.setObject(wrap, QLatin1String(PLMSettingPreviewWordWrap));
}

QByteArray PLMSettingsStore::windowFrameForName(const QString &name) const
{
    return d->defaults.dataForKey(frameKey(name));
}

void PLMSettingsStore::setWindowFrameForName(const QByteArray &frame, const QString &name)
{
    d->defaults.setObject(frame, frameKey(name));
}

void PLMSettingsStore::removeWindowFrameForName(const QString &name)
{
    d->defaults.removeObjectForKey(frameKey(name));
}

bool PLMSettingsStore::hasWindowFrameForName(const QString &name) const
{
    return d->defaults.hasStoredValue(frameKey(name));
}

// The key has no registered default, so the test for a stored value decides between the user's
// fraction and one half.
double PLMSettingsStore::mainPaneSplitFraction() const
{
    const QString key = QLatin1String(PLMMainPaneSplitFractionKey);
    return d->defaults.hasStoredValue(key) ? d->defaults.doubleForKey(key) : kPLMMainPaneSplitFractionDefault;
}

void PLMSettingsStore::setMainPaneSplitFraction(double fraction)
{
    d->defaults.setDouble(fraction, QLatin1String(PLMMainPaneSplitFractionKey));
}

// Looks at stored values alone. A key that has just a registered default gives an invalid QVariant
// here, which lets the caller tell "not saved yet" from a saved value.
QVariant PLMSettingsStore::layoutValueForKey(const QString &key) const
{
    return d->defaults.hasStoredValue(key) ? d->defaults.objectForKey(key) : QVariant();
}

void PLMSettingsStore::setLayoutValue(const QVariant &value, const QString &key)
{
    // A value that is no property-list value stores nothing.
    static_cast<void>(d->defaults.setObject(value, key));
}

// The setters leave the disk to the defaults' own queue; call this where the file must be up to
// date, and check the result.
bool PLMSettingsStore::synchronize()
{
    return d->defaults.synchronize();
}

// Hands the problem over once: the exchange clears it, so a second call returns nothing.
std::optional<PLMSettingsLoadProblem> PLMSettingsStore::takeLoadProblem()
{
    return std::exchange(d->loadProblem, std::nullopt);
}
