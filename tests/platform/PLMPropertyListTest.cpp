// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMPropertyList.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <QDateTime>
#include <QPoint>
#include <QStringList>
#include <QtEndian>

#include <cstdlib>
#include <memory>

namespace {

// Checks that property lists survive the trip between Qt values and their XML and binary forms,
// and that hostile nesting is turned away. Small builders write documents as raw bytes, so that
// shapes no ordinary writer would produce (loops, dangling references, huge depth) can be fed to
// the reader. libplist turns XML from the writer under test into binary, which gives the reader an
// independent source for that form. The tests pin the limit from both sides: 513 levels are read,
// 514 are refused.
struct PlistFree {
    void operator()(void *node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

// Serialises a libplist tree to binary; the caller keeps ownership of `root`. The bytes are copied
// into the QByteArray first, because the buffer libplist allocated is freed before returning.
QByteArray binaryOf(plist_t root)
{
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    const QByteArray data(bytes, qsizetype(length));
    std::free(bytes);
    return data;
}

// Nests `depth` arrays, the innermost one empty. The top-level array counts as a level, so a depth
// of 514 is one more than the limit.
QByteArray deepXML(int depth)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">")
        + QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth) + QByteArray("</plist>");
}

// Writes the low `width` bytes of `value`, highest byte first: 0x0102 with width 4 shifts by 24,
// 16, 8 and 0 and gives 00 00 01 02.
void appendBigEndian(QByteArray &out, quint64 value, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        out.append(char((value >> shift) & 0xFF));
    }
}

// A binary property list of `objectCount` arrays, written by hand: object i
// holds `children(i)` references (each to object i + 1, or to `target(i)`).
template<typename Target>
QByteArray binaryArrays(int objectCount, int childrenPerArray, Target target)
{
    QByteArray out("bplist00");
    std::vector<quint64> offsets;
    for (int i = 0; i < objectCount; ++i) {
        offsets.push_back(quint64(out.size()));
        // The last object stays empty, so a chain in which each array refers to the next one has
        // an end.
        const int children = i + 1 < objectCount ? childrenPerArray : 0;
        // The high half of the marker byte means array, the low half is the count. A low half of
        // 15 announces a separate length integer, so this builder can only express up to 14
        // children.
        out.append(char(0xA0 | children));
        for (int c = 0; c < children; ++c) {
            // Four bytes per reference, since 300,000 objects do not fit in two.
            appendBigEndian(out, quint64(target(i)), 4);
        }
    }
    const quint64 tableOffset = quint64(out.size());
    for (const quint64 offset : offsets) {
        appendBigEndian(out, offset, 4);
    }
    // The trailer is 32 bytes long: these 6, the two size bytes, and three 8-byte numbers.
    out.append(QByteArray(6, '\0'));
    out.append(char(4)); // offset size
    out.append(char(4)); // reference size
    appendBigEndian(out, quint64(objectCount), 8);
    appendBigEndian(out, 0, 8); // top object
    appendBigEndian(out, tableOffset, 8);
    return out;
}

// Object i holds only object i + 1, so the nesting depth equals the object count.
QByteArray nestedBinary(int depth)
{
    return binaryArrays(depth, 1, [](int i) { return i + 1; });
}

// The deepest value a document may hold: containers 513 levels deep, counted
// from the top-level value.
QVariant deepestValue(int levelsBelowTop)
{
    // The empty list is a level itself: 512 wrappings around it give 513 containers.
    QVariant value = QVariantList();
    for (int level = 0; level < levelsBelowTop; ++level) {
        // Maps and lists alternate, so both kinds of container have to count towards the depth.
        value = level % 2 ? QVariant(QVariantList{value}) : QVariant(QVariantMap{{QStringLiteral("k"), value}});
    }
    return value;
}

} // namespace

TEST(PLMPropertyList, DocumentsNestedTooDeeplyAreRefusedBeforeParsing)
{
    struct Case {
        const char *what;
        QByteArray data;
    };
    // In the last two cases only objects 0 and 1 exist. Object 0 refers to itself in the first,
    // which never ends if followed, and to object 7 in the second.
    const Case cases[] = {
        {"XML, 300,000 arrays", deepXML(300000)},
        {"XML, one level too deep", deepXML(514)},
        {"binary, 300,000 arrays", nestedBinary(300000)},
        {"binary, one level too deep", nestedBinary(514)},
        // Each of 64 levels refers to the next twice: 2^64 nodes once copied.
        {"binary, shared objects expanding without bound", binaryArrays(64, 2, [](int i) { return i + 1; })},
        {"binary, an array holding itself", binaryArrays(2, 1, [](int) { return 0; })},
        {"binary, a reference past the last object", binaryArrays(2, 1, [](int) { return 7; })},
    };
    for (const Case &c : cases) {
        const PLMResult<QVariant> value = PLMPropertyListFromData(c.data);
        ASSERT_FALSE(value) << c.what;
        EXPECT_TRUE(value.error().is(PLMCocoaErrorDomain, PLMFileReadCorruptFileError)) << c.what;
    }
}

TEST(PLMPropertyList, DocumentsAtTheLimitAndOrdinaryBinaryOnesAreRead)
{
    // What the writer accepts, the reader reads, in either form.
    const QVariant deepest = deepestValue(512);
    const PLMResult<QByteArray> xml = PLMPropertyListXMLData(deepest);
    ASSERT_TRUE(xml);
    const PLMResult<QVariant> fromXML = PLMPropertyListFromData(*xml);
    ASSERT_TRUE(fromXML);
    EXPECT_EQ(*fromXML, deepest);
    EXPECT_FALSE(PLMPropertyListXMLData(QVariantList{deepest})) << "one more level is not written";

    plist_t raw = nullptr;
    plist_from_xml(xml->constData(), uint32_t(xml->size()), &raw);
    // Takes ownership of the parsed tree; a failed parse shows up as an empty pointer in the next
    // check.
    const PlistNode deepNode(raw);
    ASSERT_TRUE(deepNode);
    const PLMResult<QVariant> fromBinary = PLMPropertyListFromData(binaryOf(deepNode.get()));
    ASSERT_TRUE(fromBinary);
    EXPECT_EQ(*fromBinary, deepest);
    EXPECT_TRUE(PLMPropertyListFromData(nestedBinary(513)));

    // Counts past 15 (stored as a following integer), dictionaries, shared
    // leaves and every leaf type.
    QVariantMap map;
    QVariantList longList;
    // 300 items need a two-byte count in the binary form, and the seven repeating values give
    // equal leaves that can be stored once.
    for (int i = 0; i < 300; ++i) {
        longList.append(qint64(i % 7));
    }
    for (int i = 0; i < 20; ++i) {
        map.insert(QStringLiteral("key %1").arg(i), QStringLiteral("same text"));
    }
    map.insert(QStringLiteral("list"), longList);
    map.insert(QStringLiteral("data"), QByteArray(100000, 'x'));
    map.insert(QStringLiteral("real"), 2.5);
    map.insert(QStringLiteral("flag"), true);
    map.insert(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    const PLMResult<QByteArray> mapXML = PLMPropertyListXMLData(map);
    ASSERT_TRUE(mapXML);
    // The old pointer still belongs to deepNode. Cleared, it cannot end up with a second owner if
    // the parse yields nothing.
    raw = nullptr;
    plist_from_xml(mapXML->constData(), uint32_t(mapXML->size()), &raw);
    const PlistNode mapNode(raw);
    const PLMResult<QVariant> mapFromBinary = PLMPropertyListFromData(binaryOf(mapNode.get()));
    ASSERT_TRUE(mapFromBinary);
    EXPECT_EQ(*mapFromBinary, QVariant(map));
}

TEST(PLMPropertyList, CommentsAndDeclarationsDoNotCountAsNesting)
{
    // The array tags in the comment and in the CDATA text are never closed, so a scan that took
    // them for elements would lose track of the depth.
    const QByteArray xml("<?xml version=\"1.0\"?>\n"
                         "<!DOCTYPE plist [ <!ELEMENT plist ANY> ]>\n"
                         "<!-- <array><array><array> -->\n"
                         "<plist version=\"1.0\"><dict><key>a</key><string><![CDATA[<array><array>]]></string>"
                         "<key>b</key><array/></dict></plist>");
    const PLMResult<QVariant> value = PLMPropertyListFromData(xml);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value,
              QVariant(QVariantMap{{QStringLiteral("a"), QStringLiteral("<array><array>")},
                                   {QStringLiteral("b"), QVariantList()}}));
}

TEST(PLMPropertyList, AValueInStoredFormIsKeptAsItIsAndAnyOtherIsConverted)
{
    const QVariantList columns{QStringLiteral("name"), QStringLiteral("size")};
    const QVariantMap state{{QStringLiteral("columns"), columns},
                            {QStringLiteral("width"), qint64(320)},
                            {QStringLiteral("scale"), 1.25},
                            {QStringLiteral("hidden"), true},
                            {QStringLiteral("data"), QByteArray("ab")}};
    const QVariantList stored{
        QVariantMap{{QStringLiteral("name"), QStringLiteral("Wide")}, {QStringLiteral("state"), state}}};
    const std::optional<QVariant> kept = PLMPropertyListValue(stored);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, QVariant(stored));
    // Kept, not rebuilt: the list shares its data with the one given.
    EXPECT_TRUE(static_cast<const QVariantList *>(kept->constData())->isSharedWith(stored));

    // One value deep inside that is not in stored form converts the whole.
    struct Case {
        const char *what;
        QVariant inner;
        QVariant expected; // invalid: refused
    };
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    const Case cases[] = {
        {"an int widens", QVariant(int(7)), QVariant(qint64(7))},
        {"a text list becomes a list", QStringList{QStringLiteral("a")}, QVariantList{QStringLiteral("a")}},
        {"a date is cut to the second", date, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)},
        {"a text with NUL is refused", QString(QChar(0)), QVariant()},
        {"a point is refused", QPoint(1, 2), QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A copy for this case only; `state` stays unchanged for the next one.
        QVariantMap changed = state;
        // The value sits in a list, in a map, in the outer list, so a check of the top levels
        // alone would miss it.
        changed.insert(QStringLiteral("inner"), QVariantList{c.inner});
        const std::optional<QVariant> converted = PLMPropertyListValue(QVariantList{changed});
        if (!c.expected.isValid()) {
            EXPECT_FALSE(converted);
            continue;
        }
        ASSERT_TRUE(converted);
        const QVariant inner = converted->toList().at(0).toMap().value(QStringLiteral("inner")).toList().at(0);
        // Compared apart from the value, because QVariant treats an int 7 and a qint64 7 as equal
        // and would hide a missing conversion.
        EXPECT_EQ(inner.typeId(), c.expected.typeId());
        EXPECT_EQ(inner, c.expected);
    }
}
