// SPDX-License-Identifier: GPL-3.0-or-later
#include "customisation/PLMViewStyleStore.h"

#include "core/PLMSettingsStore.h"
#include "platform/PLMFileReading.h"
#include "platform/PLMNotificationCenter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

// load() reads and persist() writes under this one key; changing it would leave the styles already
// saved unread.
const char *const kItemsKey = "viewStyles.items";

PLMErrorValue viewStyleError(PLMViewStyleErrorCode code, const char *message)
{
    return PLMErrorValue(QLatin1String(PLMViewStyleErrorDomain), code, QString::fromUtf8(message));
}

// Shared by the file read and the parser, so both report the same error. The size stands in the
// text as words and must be changed together with kPLMViewStyleImportLimit.
PLMErrorValue tooLargeError()
{
    return viewStyleError(PLMViewStyleFileTooLargeError, "The View Styles file is larger than the 4 MB safety limit.");
}

// A boolean counts as a number here, so true passes as a "version" or "viewMode" of 1.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// A QStringList built in code counts as an array just like the QVariantList that parsed JSON
// gives.
bool isArray(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

bool isDictionary(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

// The whole-number reading of a number (truncated) or of a text's leading
// digits ("2x" is 2, "x" is 0); none for anything else.
std::optional<qint64> integerValue(const QVariant &value)
{
    if (isNumber(value)) {
        const double number = value.toDouble();
        // A NaN or an infinity has no whole-number reading and must not reach the clamp and cast
        // below.
        if (!std::isfinite(number)) {
            return 0;
        }
        // Casting a double beyond the range of qint64 is undefined. 9.0e18 lies just under the
        // largest qint64 (about 9.22e18), so 1e30 becomes 9000000000000000000 instead.
        return qint64(std::clamp(std::trunc(number), -9.0e18, 9.0e18));
    }
    if (!isText(value)) {
        return std::nullopt;
    }
    const QString text = value.toString().trimmed();
    qsizetype end = 0;
    if (end < text.size() && (text.at(end) == u'-' || text.at(end) == u'+')) {
        ++end;
    }
    // Stops after 19 characters, a sign included, so "12345678901234567890" loses its last digit
    // and still fits a qint64.
    while (end < text.size() && end < 19 && text.at(end).isDigit()) {
        ++end;
    }
    bool ok = false;
    const qint64 parsed = QStringView(text).left(end).toLongLong(&ok);
    // The conversion fails when no digit was found ("x", "+") or when 19 digits are still too
    // large ("9999999999999999999"); both read as 0. "-12px" gives -12.
    return ok ? parsed : 0;
}

// PLMViewStyleStateIsValid() refuses a whole state for one key outside this set, so a new key in
// the pane's state must be added here before such a state can be saved, exported or imported.
const QSet<QString> &knownKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("version"),        QStringLiteral("viewMode"),       QStringLiteral("flatten"),
        QStringLiteral("showHidden"),     QStringLiteral("sortKey"),        QStringLiteral("ascending"),
        QStringLiteral("columnOrder"),    QStringLiteral("visibleColumns"), QStringLiteral("columnWidths"),
        QStringLiteral("resourceBar"),    QStringLiteral("tabsBar"),        QStringLiteral("breadcrumbsBar"),
        QStringLiteral("columnHeaders"),  QStringLiteral("statsBar"),       QStringLiteral("previewIncluded"),
        QStringLiteral("previewVisible"), QStringLiteral("previewWidth"),   QStringLiteral("listRowHeight"),
        QStringLiteral("iconScale"),      QStringLiteral("grouping"),
    };
    return keys;
}

// An invalid variant is a value that is not there; the Nullptr type is how Qt hands over a JSON
// null.
bool isNullValue(const QVariant &value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

// Property lists hold no null: such entries are left out of what is stored.
QVariant withoutNulls(const QVariant &value)
{
    if (isDictionary(value)) {
        QVariantMap map = value.toMap();
        // erase() already returns the entry after the removed one, so the iterator is advanced
        // only in the other branch; doing both would skip an entry or run past the end.
        for (auto it = map.begin(); it != map.end();) {
            if (isNullValue(*it)) {
                it = map.erase(it);
            } else {
                *it = withoutNulls(*it);
                ++it;
            }
        }
        return map;
    }
    if (isArray(value)) {
        // Later elements move up when a null is left out: [1, null, 3] becomes [1, 3]. A
        // QStringList comes back as a QVariantList.
        QVariantList list;
        for (const QVariant &element : value.toList()) {
            if (!isNullValue(element)) {
                list.append(withoutNulls(element));
            }
        }
        return list;
    }
    return value;
}

} // namespace

QString PLMViewStyleIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Each container hands its elements on with level + 1, and the first bad one ends the whole walk
// with false. Callers start at 0, so level 8 is the deepest that can pass.
bool PLMViewStyleJSONValueIsSafe(const QVariant &value, int level)
{
    if (level >= 9) {
        return false;
    }
    if (isText(value) || isNumber(value) || isNullValue(value)) {
        return true;
    }
    if (value.typeId() == QMetaType::QStringList) {
        // The strings of a QStringList lie one level below it, as they would in a QVariantList. At
        // level 8 they would be at 9, so only an empty list passes there.
        return level + 1 < 9 || value.toStringList().isEmpty();
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        for (const QVariant &element : list) {
            if (!PLMViewStyleJSONValueIsSafe(element, level + 1)) {
                return false;
            }
        }
        return true;
    }
    if (isDictionary(value)) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!PLMViewStyleJSONValueIsSafe(it.value(), level + 1)) {
                return false;
            }
        }
        return true;
    }
    // Any type not named above, such as a byte array or a date, is refused.
    return false;
}

// No key is required, so an empty dictionary is valid; saveStyle() refuses that case itself. A
// null passes for a key without a rule of its own, such as "iconScale", but fails for those tested
// below, such as "sortKey".
bool PLMViewStyleStateIsValid(const QVariant &state)
{
    if (!isDictionary(state) || !PLMViewStyleJSONValueIsSafe(state, 0)) {
        return false;
    }
    const QVariantMap map = state.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!knownKeys().contains(it.key())) {
            return false;
        }
    }
    if (const auto version = map.constFind(QStringLiteral("version")); version != map.cend()) {
        // The loose reading applies: "2", 2.9 and true (as 1) are accepted, while "x" reads as 0
        // and is refused.
        const std::optional<qint64> value = integerValue(*version);
        if (!value || (*value != 1 && *value != 2)) {
            return false;
        }
    }
    if (const auto mode = map.constFind(QStringLiteral("viewMode")); mode != map.cend()) {
        // Stricter than "version": a text such as "1" is refused. The test also guarantees that
        // integerValue() returns a value, which the dereference below relies on. Fractions are
        // cut, so 3.9 counts as 3.
        if (!isNumber(*mode)) {
            return false;
        }
        const qint64 value = *integerValue(*mode);
        if (value < 0 || value > 3) {
            return false;
        }
    }
    if (map.contains(QStringLiteral("sortKey")) && !isText(map.value(QStringLiteral("sortKey")))) {
        return false;
    }
    // Only the container's type is tested. The elements may be any JSON value, so code that reads
    // a state must not assume that they are texts.
    for (const char *key : {"columnOrder", "visibleColumns"}) {
        if (map.contains(QLatin1String(key)) && !isArray(map.value(QLatin1String(key)))) {
            return false;
        }
    }
    if (map.contains(QStringLiteral("columnWidths")) && !isDictionary(map.value(QStringLiteral("columnWidths")))) {
        return false;
    }
    if (const auto grouping = map.constFind(QStringLiteral("grouping")); grouping != map.cend()) {
        static const QStringList allowed = {QStringLiteral("none"), QStringLiteral("kind"), QStringLiteral("modified")};
        if (!isText(*grouping) || !allowed.contains(grouping->toString())) {
            return false;
        }
    }
    return true;
}

PLMResult<QByteArray> PLMReadViewStylesFile(const QString &path)
{
    // One byte over the limit is enough to know the file is too large.
    PLMResult<QByteArray> read = PLMReadRegularFile(path, kPLMViewStyleImportLimit + 1);
    // Only this error is turned into the store's own; any other read error reaches the caller as
    // it is. PLMParseViewStylesExchange() compares the length of the data with the exact limit
    // again.
    if (!read && read.error().is(PLMCocoaErrorDomain, PLMFileReadTooLargeError)) {
        return tooLargeError();
    }
    return read;
}

PLMViewStyleStore &PLMViewStyleStore::sharedStore()
{
    static PLMViewStyleStore store;
    return store;
}

PLMViewStyleStore::PLMViewStyleStore()
{
    load();
}

// Starts from an empty list, so a reload does not double the styles, and a stored value that is no
// array leaves the store empty. Only the shape of an entry is tested here; the key rules of
// PLMViewStyleStateIsValid() are applied when a style is saved, exported or imported.
void PLMViewStyleStore::load()
{
    m_styles.clear();
    const QVariant stored = PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(kItemsKey));
    if (!isArray(stored)) {
        return;
    }
    for (const QVariant &element : stored.toList()) {
        if (!isDictionary(element)) {
            continue;
        }
        const QVariantMap map = element.toMap();
        const QVariant name = map.value(QStringLiteral("name"));
        const QVariant state = map.value(QStringLiteral("state"));
        if (!isText(name) || name.toString().isEmpty() || !isDictionary(state)) {
            continue;
        }
        PLMViewStyle style;
        const QVariant identifier = map.value(QStringLiteral("id"));
        // An entry without a usable "id" keeps the identifier made for the new style, which is
        // stored only with the next persist().
        if (isText(identifier) && !identifier.toString().isEmpty()) {
            style.identifier = identifier.toString();
        }
        style.name = name.toString();
        style.state = state.toMap();
        m_styles.append(style);
    }
}

// Called after m_styles has changed. The whole list is written each time, so removing the last
// style stores an empty list, and observers are told only after the write.
void PLMViewStyleStore::persist()
{
    QVariantList stored;
    for (const PLMViewStyle &style : std::as_const(m_styles)) {
        stored.append(QVariantMap{
            {QStringLiteral("id"), style.identifier},
            {QStringLiteral("name"), style.name},
            {QStringLiteral("state"), style.state},
        });
    }
    // The list is the store's own: no settings change notice.
    PLMSettingsStore::sharedStore().setLayoutValue(stored, QLatin1String(kItemsKey));
    PLMNotificationCenter::defaultCenter().post(QLatin1String(PLMViewStylesDidChangeNotification), this);
}

std::optional<PLMViewStyle> PLMViewStyleStore::styleWithIdentifier(const QString &identifier) const
{
    for (const PLMViewStyle &style : m_styles) {
        if (style.identifier == identifier) {
            return style;
        }
    }
    return std::nullopt;
}

void PLMViewStyleStore::saveStyle(const PLMViewStyle &style)
{
    if (style.name.isEmpty() || style.state.isEmpty() || !PLMViewStyleStateIsValid(style.state)) {
        return;
    }
    PLMViewStyle stored = style;
    // Done after the validity test, since a null inside a state is allowed there but must not
    // reach the settings.
    stored.state = withoutNulls(style.state).toMap();
    for (PLMViewStyle &existing : m_styles) {
        if (existing.identifier == style.identifier) {
            existing = stored;
            persist();
            // Without this return the replaced style would also be appended below.
            return;
        }
    }
    m_styles.append(stored);
    persist();
}

// An unknown identifier leaves the list alone, with no write and no notification.
void PLMViewStyleStore::removeStyleWithIdentifier(const QString &identifier)
{
    for (qsizetype i = 0; i < m_styles.size(); ++i) {
        if (m_styles.at(i).identifier == identifier) {
            m_styles.removeAt(i);
            persist();
            return;
        }
    }
}

PLMResult<QByteArray> PLMViewStyleStore::exportData(const QList<PLMViewStyle> &styles) const
{
    QJsonArray entries;
    for (const PLMViewStyle &style : styles) {
        // One bad style fails the whole export, so a caller never gets a document with some of the
        // selection missing. An empty selection gives a valid document without styles.
        if (style.name.isEmpty() || !PLMViewStyleStateIsValid(style.state)) {
            return viewStyleError(PLMViewStyleInvalidExportError, "A selected View Style contains invalid state.");
        }
        entries.append(QJsonObject{
            {QStringLiteral("id"), style.identifier.isEmpty() ? PLMViewStyleIdentifier() : style.identifier},
            {QStringLiteral("name"), style.name},
            {QStringLiteral("state"), QJsonObject::fromVariantMap(style.state)},
        });
    }
    // QJsonObject keeps its members sorted by key.
    const QJsonObject document{
        {QStringLiteral("format"), QLatin1String(PLMViewStyleExchangeFormat)},
        {QStringLiteral("version"), 1},
        {QStringLiteral("styles"), entries},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

// Goes from the outside in: size, JSON syntax, the document's format and version, then each entry.
// The first failure returns its error, so the caller gets all styles of the file or none.
PLMResult<QList<PLMViewStyle>> PLMParseViewStylesExchange(QByteArrayView data)
{
    if (data.size() > kPLMViewStyleImportLimit) {
        return tooLargeError();
    }
    static constexpr char bom[] = "\xEF\xBB\xBF";
    // The mark is cut off before parsing, so the byte offset in a syntax error counts from the
    // first byte after it.
    if (data.startsWith(QByteArrayView(bom, 3))) {
        data = data.sliced(3);
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), 3840,
                             QStringLiteral("The View Styles file is not valid JSON: %1 at byte %2.")
                                 .arg(parseError.errorString())
                                 .arg(parseError.offset));
    }
    // For a document that is an array this gives an empty object, and the lookups below find
    // nothing; the isObject() test further down then refuses it.
    const QJsonObject top = document.object();
    const QJsonValue format = top.value(QStringLiteral("format"));
    const QJsonValue version = top.value(QStringLiteral("version"));
    const QJsonValue list = top.value(QStringLiteral("styles"));
    // A number, boolean or text is read as in a state, so 1, "1" and true all count as version 1.
    // Any other type gives none, which compares unequal to 1 and is refused as well.
    const std::optional<qint64> versionNumber = version.isDouble() || version.isBool() || version.isString()
        ? integerValue(version.toVariant())
        : std::nullopt;
    if (!document.isObject() || format.toString() != QLatin1String(PLMViewStyleExchangeFormat) || versionNumber != 1
        || !list.isArray()) {
        return viewStyleError(PLMViewStyleUnsupportedFileError, "This is not a supported Pelmar View Styles file.");
    }
    QList<PLMViewStyle> entries;
    for (const QJsonValue &element : list.toArray()) {
        if (!element.isObject()) {
            return viewStyleError(PLMViewStyleMalformedEntryError, "A View Style entry is malformed.");
        }
        const QJsonObject entry = element.toObject();
        // A name that is no text becomes empty here and is refused below, like one made of blanks
        // only.
        const QString name = entry.value(QStringLiteral("name")).toString().trimmed();
        const QJsonValue state = entry.value(QStringLiteral("state"));
        const QVariantMap stateMap = state.isObject() ? state.toObject().toVariantMap() : QVariantMap();
        // state.isObject() must be asked besides the validity test: a missing or wrongly typed
        // state has become an empty map above, and an empty map is valid.
        if (name.isEmpty() || !state.isObject() || !PLMViewStyleStateIsValid(stateMap)) {
            return viewStyleError(PLMViewStyleInvalidEntryError, "A View Style contains an invalid name or state.");
        }
        // A new identifier: the entry's "id" is not read.
        PLMViewStyle style;
        style.name = name;
        style.state = withoutNulls(stateMap).toMap();
        entries.append(style);
    }
    return entries;
}

// Compares names in lower case against the saved styles and the entries already handled. With
// "Wide" saved, importing "Wide" and "wide" gives "Wide 2" and then "wide 3".
QList<PLMViewStyle> PLMViewStyleStore::addImportedStyles(QList<PLMViewStyle> styles)
{
    // On the main thread with thousands of styles: each name is folded once.
    QSet<QString> taken;
    taken.reserve(m_styles.size() + styles.size());
    for (const PLMViewStyle &style : std::as_const(m_styles)) {
        taken.insert(style.name.toLower());
    }
    // Where each name's counter goes on, so that a file of one name many
    // times does not count up from 2 for every entry.
    QHash<QString, qulonglong> nextCounter;
    for (PLMViewStyle &style : styles) {
        const QString base = style.name.toLower();
        QString chosenLower = base;
        if (taken.contains(base)) {
            // Kept aside because the loop overwrites style.name; building on that would give "Wide
            // 2 3" instead of "Wide 3".
            const QString name = style.name;
            // value() gives 0 for a name not counted yet, which max() lifts to 2, the first suffix
            // used.
            qulonglong counter = std::max<qulonglong>(2, nextCounter.value(base));
            do {
                // Both parts go into one arg() call, so a "%2" inside the user's name is not
                // replaced. The counter has moved on when the loop ends and holds the next number
                // to try.
                style.name = QStringLiteral("%1 %2").arg(name, QString::number(counter++));
                chosenLower = style.name.toLower();
            } while (taken.contains(chosenLower));
            nextCounter.insert(base, counter);
        }
        // Unchanged names are entered as well, or a second entry of the same name in this import
        // would not be noticed.
        taken.insert(chosenLower);
    }
    // Importing a document without styles writes nothing and posts nothing.
    if (!styles.isEmpty()) {
        m_styles.append(styles);
        persist();
    }
    // These are the records as stored, with their final names and identifiers, so the caller can
    // find them again through styleWithIdentifier().
    return styles;
}

PLMResult<QList<PLMViewStyle>> PLMViewStyleStore::importData(QByteArrayView data)
{
    PLMResult<QList<PLMViewStyle>> entries = PLMParseViewStylesExchange(data);
    // On failure the parser's error goes back and the saved list has not been touched.
    if (!entries) {
        return entries;
    }
    return addImportedStyles(std::move(entries).value());
}
