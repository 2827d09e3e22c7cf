// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMPropertyList.h"

#include "platform/private/PLMPropertyListNesting.h"

#include <QDateTime>

#include <plist/plist.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace {

// Our conversions recurse, and so do the library's parser and its free. The
// document's top-level value is at depth 0, the values inside it at 1.
constexpr int kMaximumDepth = 512;
// Containers from the top-level value down to the deepest one we write.
constexpr int kMaximumContainerDepth = kMaximumDepth + 1;
// Far beyond any real document, far below what exhausts memory.
constexpr quint64 kMaximumExpandedNodes = quint64(1) << 24;
// Property-list dates count seconds from 2001-01-01T00:00:00Z.
constexpr qint64 kReferenceDateOffset = 978307200;

std::optional<QDateTime> storedDate(const QDateTime &date)
{
    if (!date.isValid()) {
        return std::nullopt;
    }
    const qint64 msecs = date.toMSecsSinceEpoch();
    const qint64 seconds = msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
    const qint64 sinceReference = seconds - kReferenceDateOffset;
    // libplist 2.2 hands dates over as int32 seconds; it reads dates beyond
    // that range as INT32_MIN, so that value is kept for "out of range".
    if (sinceReference <= INT32_MIN || sinceReference > INT32_MAX) {
        return std::nullopt;
    }
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

bool isStorableText(const QString &text)
{
    return !text.contains(QChar(u'\0'));
}

std::optional<QVariant> storedForm(const QVariant &value, int depth)
{
    if (depth > kMaximumDepth) {
        return std::nullopt;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return QVariant(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QString:
        return isStorableText(value.toString()) ? std::optional<QVariant>(value) : std::nullopt;
    case QMetaType::QDateTime:
        if (const auto date = storedDate(value.toDateTime())) {
            return QVariant(*date);
        }
        return std::nullopt;
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &text : value.toStringList()) {
            if (!isStorableText(text)) {
                return std::nullopt;
            }
            list.append(text);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &element : value.toList()) {
            auto stored = storedForm(element, depth + 1);
            if (!stored) {
                return std::nullopt;
            }
            list.append(std::move(*stored));
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            auto stored = storedForm(it.value(), depth + 1);
            if (!stored || !isStorableText(it.key())) {
                return std::nullopt;
            }
            map.insert(it.key(), std::move(*stored));
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

// Whether storedForm would give `value` back unchanged, found without
// building anything: a value read from the store, or made of the store's own
// values (a list of thousands of saved styles), is kept as it is, its data
// shared, where rebuilding it would copy every container it holds.
bool isStoredForm(const QVariant &value, int depth)
{
    if (depth > kMaximumDepth) {
        return false;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::QString:
        return isStorableText(*static_cast<const QString *>(value.constData()));
    case QMetaType::QVariantList:
        for (const QVariant &element : *static_cast<const QVariantList *>(value.constData())) {
            if (!isStoredForm(element, depth + 1)) {
                return false;
            }
        }
        return true;
    case QMetaType::QVariantMap: {
        const auto &map = *static_cast<const QVariantMap *>(value.constData());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!isStorableText(it.key()) || !isStoredForm(it.value(), depth + 1)) {
                return false;
            }
        }
        return true;
    }
    default:
        // Dates are cut to the second and other kinds converted: rebuilt.
        return false;
    }
}

struct PlistFree {
    void operator()(void *node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

struct CFree {
    void operator()(void *memory) const { std::free(memory); }
};

// `value` is in its stored form.
plist_t makeNode(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::LongLong:
        // libplist keeps signed integers as their two's complement.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case QMetaType::QDateTime:
        return plist_new_date(int32_t(value.toDateTime().toSecsSinceEpoch() - kReferenceDateOffset), 0);
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant &element : value.toList()) {
            plist_array_append_item(array, makeNode(element));
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_dict_set_item(dict, it.key().toUtf8().constData(), makeNode(it.value()));
        }
        return dict;
    }
    default:
        Q_UNREACHABLE();
        return nullptr;
    }
}

std::optional<QVariant> valueOfNode(plist_t node, int depth);

QVariantMap valuesOfDict(plist_t dict, int depth)
{
    QVariantMap map;
    plist_dict_iter rawIterator = nullptr;
    plist_dict_new_iter(dict, &rawIterator);
    const std::unique_ptr<void, CFree> iterator(rawIterator);
    for (;;) {
        char *rawKey = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(dict, iterator.get(), &rawKey, &child);
        const std::unique_ptr<char, CFree> key(rawKey);
        if (!child) {
            break;
        }
        if (auto value = valueOfNode(child, depth + 1)) {
            map.insert(QString::fromUtf8(key.get()), std::move(*value));
        }
    }
    return map;
}

// Nodes of a kind the store does not hold (UID, key) read as nullopt.
std::optional<QVariant> valueOfNode(plist_t node, int depth)
{
    if (depth > kMaximumDepth) {
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return QVariant(flag != 0);
    }
    case PLIST_UINT: {
        // Two's complement for negative numbers; libplist 2.2 cannot tell us
        // whether a value above INT64_MAX was meant, so such values wrap.
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return QVariant(static_cast<qint64>(number));
    }
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(node, &real);
        return QVariant(real);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        return QVariant(QString::fromUtf8(text, qsizetype(length)));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *data = plist_get_data_ptr(node, &length);
        return QVariant(QByteArray(data, qsizetype(length)));
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        if (seconds == INT32_MIN) {
            return std::nullopt;
        }
        // Whole seconds, rounded down, as the store keeps them.
        const qint64 since1970 = qint64(seconds) + kReferenceDateOffset - (microseconds < 0 ? 1 : 0);
        return QVariant(QDateTime::fromSecsSinceEpoch(since1970, Qt::UTC));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        plist_array_iter rawIterator = nullptr;
        plist_array_new_iter(node, &rawIterator);
        const std::unique_ptr<void, CFree> iterator(rawIterator);
        for (;;) {
            plist_t child = nullptr;
            plist_array_next_item(node, iterator.get(), &child);
            if (!child) {
                break;
            }
            if (auto value = valueOfNode(child, depth + 1)) {
                list.append(std::move(*value));
            }
        }
        return QVariant(list);
    }
    case PLIST_DICT:
        return QVariant(valuesOfDict(node, depth));
    default:
        return std::nullopt;
    }
}

PLMErrorValue tooDeepError()
{
    return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileReadCorruptFileError,
                         QStringLiteral("The property list is nested too deeply or is too large."));
}

} // namespace

std::optional<QVariant> PLMPropertyListValue(const QVariant &value)
{
    if (isStoredForm(value, 1)) {
        return value;
    }
    return storedForm(value, 1);
}

PLMResult<QVariant> PLMPropertyListFromData(const QByteArray &data)
{
    plist_t rawRoot = nullptr;
    if (!data.isEmpty() && data.size() <= qsizetype(UINT32_MAX)) {
        // Measured first: the library would overflow the stack on a document
        // nested too deep. Only the two forms measured here reach it.
        const auto length = uint32_t(data.size());
        if (plist_is_binary(data.constData(), length)) {
            if (!PLMBinaryPropertyListIsWithin(data, kMaximumContainerDepth, kMaximumExpandedNodes)) {
                return tooDeepError();
            }
            plist_from_bin(data.constData(), length, &rawRoot);
        } else {
            if (!PLMXMLPropertyListDepthIsWithin(data, kMaximumContainerDepth)) {
                return tooDeepError();
            }
            plist_from_xml(data.constData(), length, &rawRoot);
        }
    }
    const PlistNode root(rawRoot);
    std::optional<QVariant> value = root ? valueOfNode(root.get(), 0) : std::nullopt;
    if (!value) {
        return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileReadCorruptFileError,
                             QStringLiteral("The data is not a property list."));
    }
    return std::move(*value);
}

PLMResult<QByteArray> PLMPropertyListXMLData(const QVariant &value)
{
    const std::optional<QVariant> stored = storedForm(value, 0);
    if (!stored) {
        return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileWriteUnknownError,
                             QStringLiteral("The value cannot be written as a property list."));
    }
    const PlistNode root(makeNode(*stored));
    char *rawXML = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &rawXML, &length);
    const std::unique_ptr<char, decltype(&plist_to_xml_free)> xml(rawXML, &plist_to_xml_free);
    if (!xml) {
        return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileWriteUnknownError,
                             QStringLiteral("The value cannot be written as a property list."));
    }
    return QByteArray(xml.get(), qsizetype(length));
}
