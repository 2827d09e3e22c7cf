// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMUserDefaults.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMStandardLocations.h"
#include "platform/PLMTreeRemoval.h"

#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <plist/plist.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Exercises PLMUserDefaults, a store of keyed values backed by a property-list file, and the
// stored-number readers that go with it. Tests change a store through its setters and then look
// from outside: through a second store on the same path, by parsing the file with libplist, or by
// comparing bytes, inodes, modes and folder listings. Reads prefer stored values over registered
// ones, and registered ones stay out of the file. A write comes from synchronize, from a delayed
// task or from the store's destruction, so several tests end a store's scope before they reread
// the file.
struct PlistFree {
    void operator()(void *node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

// The file as another reader sees it: parsed by libplist on its own.
PlistNode parsedFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    const QByteArray content = file.readAll();
    plist_t root = nullptr;
    // If the content cannot be parsed, root stays null and the caller gets an empty PlistNode, the
    // same as for a file that cannot be opened.
    plist_from_memory(content.constData(), uint32_t(content.size()), &root);
    return PlistNode(root);
}

// Gives the top-level keys in sorted order, so that a test can compare them with a literal list. A
// missing, unreadable or non-dictionary file gives a placeholder entry, which cannot be mistaken
// for the empty list of an empty dictionary.
QStringList keysOfFile(const QString &path)
{
    const PlistNode root = parsedFile(path);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        return {QStringLiteral("<not a dictionary>")};
    }
    QStringList keys;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root.get(), &iterator);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iterator, &key, &value);
        // libplist marks the end of the dictionary with a null value. The key is null then as
        // well, and freeing null does nothing.
        if (!value) {
            std::free(key);
            break;
        }
        keys.append(QString::fromUtf8(key));
        std::free(key);
    }
    // The iterator is a plain allocation owned by the caller, as are the keys it handed out; the
    // values still belong to the dictionary and must not be freed here.
    std::free(iterator);
    keys.sort();
    return keys;
}

// A missing or unreadable file gives empty bytes, just like an empty file, so a comparison proves
// something only when the expected content is not empty.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the file holds `content` byte for byte; mapped rather than read,
// since one of the damaged files is 64 MB.
bool holdsExactly(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // Equal sizes are needed before the comparison below, which reads content.size() bytes from
    // both sides.
    if (!file.open(QIODevice::ReadOnly) || file.size() != content.size()) {
        return false;
    }
    // Zero bytes cannot be mapped, so two empty contents are settled here.
    if (content.isEmpty()) {
        return true;
    }
    // The mapping ends when the QFile is destroyed at the end of the function, after memcmp is
    // done with it.
    const uchar *mapped = file.map(0, file.size());
    return mapped && std::memcmp(mapped, content.constData(), size_t(content.size())) == 0;
}

// Creates the parent folders first, since the fixture's config folder does not exist at the start.
// An existing file is truncated, so no tail of longer old content remains. The ASSERTs leave just
// this helper when they fail, not the calling test.
void writeContent(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

// The caller keeps ownership of root. The buffer that libplist allocates is copied into a
// QByteArray and then freed here.
void writePlist(const QString &path, plist_t root, bool binary)
{
    char *bytes = nullptr;
    uint32_t length = 0;
    if (binary) {
        plist_to_bin(root, &bytes, &length);
    } else {
        plist_to_xml(root, &bytes, &length);
    }
    writeContent(path, QByteArray(bytes, length));
    std::free(bytes);
}

// Builds the XML as text, so no nested nodes are needed to make it. A depth of 2 gives a
// dictionary whose key "a" holds <array><array></array></array>.
QByteArray deepXMLFile(int depth)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>a</key>")
        + QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth)
        + QByteArray("</dict></plist>\n");
}

// Appends the lowest width bytes of value, highest byte first, as the binary property-list format
// needs. With value 0x0102 and width 4 the shifts are 24, 16, 8 and 0, which gives the bytes 00 00
// 01 02.
void appendBigEndian(QByteArray &out, quint64 value, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        out.append(char((value >> shift) & 0xFF));
    }
}

// Arrays inside one another, in the binary format written by hand (libplist
// cannot write one this deep without overflowing the stack itself).
QByteArray deepBinaryFile(int depth)
{
    QByteArray out("bplist00");
    std::vector<quint64> offsets;
    for (int i = 0; i < depth; ++i) {
        // Objects are found through their offsets, so each start is noted before its bytes are
        // added. For a depth of 2, object 0 starts at 8, right after the header, object 1 at 13,
        // and the offset table at 14.
        offsets.push_back(quint64(out.size()));
        if (i + 1 < depth) {
            // 0xA1 marks an array with one element, and the four bytes after it are the number of
            // the next object. The innermost array is 0xA0, an empty one. Object numbers near
            // 300,000 do not fit into two bytes.
            out.append(char(0xA1));
            appendBigEndian(out, quint64(i + 1), 4);
        } else {
            out.append(char(0xA0));
        }
    }
    const quint64 tableOffset = quint64(out.size());
    for (const quint64 offset : offsets) {
        appendBigEndian(out, offset, 4);
    }
    // The trailer has a fixed 32 bytes: six zeros, the byte widths of offsets and of object
    // numbers (4 each), then the object count, the number of the root object (0) and the position
    // of the offset table, 8 bytes each.
    out.append(QByteArray(6, '\0'));
    out.append(char(4));
    out.append(char(4));
    appendBigEndian(out, quint64(depth), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

// Tells a replaced file from one left alone or written in place. A file that cannot be examined
// gives 0.
ino_t inodeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Other write delays for one test; the defaults come back at its end.
class WriteDelays
{
public:
    // The delays are set through free functions and not on a store, so they have to be in place
    // before the changes whose writes they are to time.
    WriteDelays(std::chrono::milliseconds delay, std::chrono::milliseconds maximum)
    {
        PLMSetUserDefaultsWriteDelayForTesting(delay);
        PLMSetUserDefaultsMaximumWriteDelayForTesting(maximum);
    }
    // Running in the destructor, the reset also happens when an ASSERT leaves the test early.
    // Passing nullopt brings the built-in delays back.
    ~WriteDelays()
    {
        PLMSetUserDefaultsWriteDelayForTesting(std::nullopt);
        PLMSetUserDefaultsMaximumWriteDelayForTesting(std::nullopt);
    }
    // A copy would reset the delays at its own end while the original is still meant to hold them.
    WriteDelays(const WriteDelays &) = delete;
    WriteDelays &operator=(const WriteDelays &) = delete;
};

// The mask drops the file-type bits and keeps the permission, set-id and sticky bits, so the
// result compares directly with a literal such as 0600. A missing item gives 0.
mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QStringList namesIn(const QString &folder)
{
    // Hidden and special files are listed as well, so that a forgotten temporary file makes a
    // comparison with kWrittenNames fail.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Parses ISO text, with or without milliseconds, into a UTC date. The expected dates in the tests
// are written with a trailing Z, so the machine's own time zone has no part in them.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), Qt::ISODateWithMs).toTimeZone(QTimeZone::utc());
}

// The file and the lock every write takes beside it.
const QStringList kWrittenNames{QStringLiteral("defaults.plist"), QStringLiteral("defaults.plist.lock")};

// Gives each test a temporary tree of its own. Stores receive path() explicitly, so these tests
// work on that file and not on the one of the standard store.
class PLMUserDefaultsTest : public ::testing::Test
{
protected:
    // In a folder that does not exist yet, so that writes have to make it.
    QString folder() const { return m_tree.path(QStringLiteral("config")); }
    QString path() const { return m_tree.path(QStringLiteral("config/defaults.plist")); }

    PLMTestTree m_tree;
};

} // namespace

TEST_F(PLMUserDefaultsTest, StoredValuesWinOverRegisteredOnesWhichAreNeverWritten)
{
    PLMUserDefaults defaults(path());
    defaults.registerDefaults({{QStringLiteral("Width"), 640}, {QStringLiteral("Title"), QStringLiteral("Pelmar")}});
    // Registering merges key by key: Width goes from 640 to 800, while Title from the first call
    // stays.
    defaults.registerDefaults({{QStringLiteral("Width"), 800}});

    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Width")), 800);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("Title")), QStringLiteral("Pelmar"));
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("Width")));
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_FALSE(QFile::exists(path())) << "nothing changed, nothing written";

    defaults.setInteger(1024, QStringLiteral("Width"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Width")), 1024);
    EXPECT_TRUE(defaults.hasStoredValue(QStringLiteral("Width")));
    // Storing 1024 hides the registered 800 but does not replace it, which is why removing the
    // stored value below brings 800 back.
    EXPECT_EQ(defaults.registeredDefaults().value(QStringLiteral("Width")).toLongLong(), 800);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(keysOfFile(path()), QStringList{QStringLiteral("Width")});
    // Neither the file nor the folder existed before, so these are the modes the store itself
    // chose: access for the owner alone.
    EXPECT_EQ(modeOf(path()), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);

    defaults.removeObjectForKey(QStringLiteral("Width"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Width")), 800);
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("Width")));
    ASSERT_TRUE(defaults.synchronize());
    // Removing the last value leaves a file with an empty dictionary. Had the file been deleted,
    // keysOfFile would give its placeholder instead of an empty list.
    EXPECT_EQ(keysOfFile(path()), QStringList());

    // An invalid value removes too.
    defaults.setBool(true, QStringLiteral("Flag"));
    EXPECT_TRUE(defaults.setObject(QVariant(), QStringLiteral("Flag")));
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("Flag")));
    EXPECT_EQ(defaults.persistentDomain(), QVariantMap());
}

namespace {

enum class Reader { Bool, Integer, Double, String, Array, StringArray, Dictionary, Data, Date };

// Calls the reader a table row asks for and wraps the answer in a QVariant, so that one loop can
// compare values of different types. dateForKey gives an optional, and an absent date becomes an
// invalid QVariant.
QVariant readAs(const PLMUserDefaults &defaults, Reader reader, const QString &key)
{
    switch (reader) {
    case Reader::Bool:
        return defaults.boolForKey(key);
    case Reader::Integer:
        return defaults.integerForKey(key);
    case Reader::Double:
        return defaults.doubleForKey(key);
    case Reader::String:
        return defaults.stringForKey(key);
    case Reader::Array:
        return defaults.arrayForKey(key);
    case Reader::StringArray:
        return defaults.stringArrayForKey(key);
    case Reader::Dictionary:
        return defaults.dictionaryForKey(key);
    case Reader::Data:
        return defaults.dataForKey(key);
    case Reader::Date: {
        const auto date = defaults.dateForKey(key);
        return date ? QVariant(*date) : QVariant();
    }
    }
    return {};
}

// One read with what is stored, what is registered and what must come back. A stored value that
// converts to the wanted type wins; otherwise the registered value is converted by the same rules;
// if that fails too, the type's empty value is given. For example, stored "maybe" read as a
// boolean with true registered gives true, and with nothing registered it gives false.
struct TypedReadCase {
    const char *name;
    Reader reader;
    QVariant stored;     // invalid: nothing stored
    QVariant registered; // invalid: nothing registered
    QVariant expected;
};

} // namespace

TEST_F(PLMUserDefaultsTest, TypedReadsConvertOrFallBackToTheRegisteredValue)
{
    const QVariantList list{1, QStringLiteral("a")};
    const QVariantMap map{{QStringLiteral("k"), true}};
    const QDateTime date = utc("2021-03-04T05:06:07Z");
    const QDateTime registeredDate = utc("1999-12-31T23:59:59Z");
    const QVariant none;
    // Conversions are not symmetric. A real 3.9 read as an integer is cut to 3, but the text
    // "12.5" is not accepted and gives the registered 9, as does 1e300, which no qint64 can hold.
    // A boolean reads as the integer 1 but not as a string, and bytes are never taken for text or
    // digits.
    const TypedReadCase cases[] = {
        {"bool itself", Reader::Bool, true, false, true},
        {"bool YES", Reader::Bool, QStringLiteral("yes"), false, true},
        {"bool TRUE", Reader::Bool, QStringLiteral("TRUE"), false, true},
        {"bool 1 text", Reader::Bool, QStringLiteral("1"), false, true},
        {"bool No wins over true", Reader::Bool, QStringLiteral("No"), true, false},
        {"bool False", Reader::Bool, QStringLiteral("False"), true, false},
        {"bool 0 text", Reader::Bool, QStringLiteral("0"), true, false},
        {"bool integer", Reader::Bool, qint64(2), false, true},
        {"bool zero real", Reader::Bool, 0.0, true, false},
        {"bool other text", Reader::Bool, QStringLiteral("maybe"), true, true},
        {"bool list", Reader::Bool, list, true, true},
        {"bool unusable, nothing registered", Reader::Bool, QStringLiteral("maybe"), none, false},
        {"bool nothing at all", Reader::Bool, none, none, false},

        {"integer itself", Reader::Integer, qint64(-42), 9, qint64(-42)},
        {"integer from int", Reader::Integer, 7, 9, qint64(7)},
        {"integer real truncated", Reader::Integer, 3.9, 9, qint64(3)},
        {"integer negative real truncated", Reader::Integer, -3.9, 9, qint64(-3)},
        {"integer bool", Reader::Integer, true, 9, qint64(1)},
        {"integer text", Reader::Integer, QStringLiteral("-123"), 9, qint64(-123)},
        {"integer fractional text", Reader::Integer, QStringLiteral("12.5"), 9, qint64(9)},
        {"integer huge real", Reader::Integer, 1e300, 9, qint64(9)},
        {"integer other text", Reader::Integer, QStringLiteral("twelve"), 9, qint64(9)},
        {"integer data", Reader::Integer, QByteArray("12"), 9, qint64(9)},
        {"integer registered text", Reader::Integer, none, QStringLiteral("77"), qint64(77)},
        {"integer nothing", Reader::Integer, none, none, qint64(0)},

        {"double itself", Reader::Double, 2.5, 1.5, 2.5},
        {"double integer", Reader::Double, qint64(3), 1.5, 3.0},
        {"double bool", Reader::Double, true, 1.5, 1.0},
        {"double text", Reader::Double, QStringLiteral("-2.25"), 1.5, -2.25},
        {"double other text", Reader::Double, QStringLiteral("x"), 1.5, 1.5},
        {"double map", Reader::Double, map, 1.5, 1.5},

        {"string itself", Reader::String, QStringLiteral("text"), QStringLiteral("fallback"), QStringLiteral("text")},
        {"string empty", Reader::String, QString(""), QStringLiteral("fallback"), QString("")},
        {"string integer", Reader::String, qint64(-42), QStringLiteral("fallback"), QStringLiteral("-42")},
        {"string real", Reader::String, 0.1, QStringLiteral("fallback"), QStringLiteral("0.1")},
        {"string whole real", Reader::String, 1234567.0, QStringLiteral("fallback"), QStringLiteral("1234567")},
        {"string bool", Reader::String, true, QStringLiteral("fallback"), QStringLiteral("fallback")},
        {"string list", Reader::String, list, QStringLiteral("fallback"), QStringLiteral("fallback")},
        {"string nothing", Reader::String, none, none, QString()},

        {"array itself", Reader::Array, list, QVariantList{}, list},
        {"array from string list", Reader::Array, QStringList{QStringLiteral("a")}, none,
         QVariantList{QStringLiteral("a")}},
        {"array text", Reader::Array, QStringLiteral("a"), QVariantList{2}, QVariantList{2}},
        {"string array", Reader::StringArray, QStringList{QStringLiteral("a"), QStringLiteral("b")}, none,
         QStringList{QStringLiteral("a"), QStringLiteral("b")}},
        {"string array mixed", Reader::StringArray, list, QStringList{QStringLiteral("r")},
         QStringList{QStringLiteral("r")}},
        {"string array of text", Reader::StringArray, QStringLiteral("a"), none, QStringList()},
        {"dictionary itself", Reader::Dictionary, map, QVariantMap{}, map},
        {"dictionary list", Reader::Dictionary, list, map, map},
        {"data itself", Reader::Data, QByteArray("\0\1", 2), none, QByteArray("\0\1", 2)},
        {"data text is not data", Reader::Data, QStringLiteral("ab"), QByteArray("r"), QByteArray("r")},
        {"date itself", Reader::Date, date, registeredDate, date},
        {"date text", Reader::Date, QStringLiteral("2021-03-04"), registeredDate, registeredDate},
        {"date nothing", Reader::Date, none, none, none},
    };
    for (const TypedReadCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        PLMUserDefaults defaults(path());
        const QString key = QStringLiteral("Key");
        if (testCase.registered.isValid()) {
            defaults.registerDefaults({{key, testCase.registered}});
        }
        if (testCase.stored.isValid()) {
            // A refused value would leave just the fallback to be tested, so the row stops the
            // test here.
            ASSERT_TRUE(defaults.setObject(testCase.stored, key));
        }
        const QVariant actual = readAs(defaults, testCase.reader, key);
        // The type is compared on its own because QVariant treats numbers of different types as
        // equal when their values are: an int 3 would pass for a qint64 3.
        EXPECT_EQ(actual.typeId(), testCase.expected.typeId()) << actual.typeName();
        EXPECT_EQ(actual, testCase.expected);
    }
}

TEST_F(PLMUserDefaultsTest, ValuesOutsideThePropertyListTypesAreRefusedAndStoreNothing)
{
    PLMUserDefaults defaults(path());
    const QString key = QStringLiteral("Key");
    // An earlier value under the same key shows that a refused one neither overwrites nor removes
    // what is there.
    defaults.setString(QStringLiteral("kept"), key);

    // A single unsuitable value refuses the whole list or map around it, however deep it sits. A
    // float is refused although a double is taken. Text holding NUL has no place because libplist
    // handles strings as C strings, which end at the first NUL.
    const std::pair<const char *, QVariant> refused[] = {
        {"point", QPoint(1, 2)},
        {"url", QUrl(QStringLiteral("https://example.org"))},
        {"float", 1.5f},
        {"list holding a url", QVariantList{1, QUrl(QStringLiteral("file:///"))}},
        {"map holding a point", QVariantMap{{QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), QPoint()}}}}},
        {"text holding NUL", QString(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"))},
        {"map key holding NUL", QVariantMap{{QString(QChar(u'\0')), 1}}},
        {"string list holding NUL", QStringList{QString(QChar(u'\0'))}},
        {"invalid date", QDateTime()},
        {"date beyond the file's range", utc("2100-01-01T00:00:00Z")},
        {"date before the file's range", utc("1900-01-01T00:00:00Z")},
    };
    for (const auto &[name, value] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(defaults.setObject(value, key));
        EXPECT_EQ(defaults.objectForKey(key), QVariant(QStringLiteral("kept")));
    }
    // Here the value is fine and the key is what gets refused.
    EXPECT_FALSE(defaults.setObject(1, QString(QStringLiteral("bad") + QChar(u'\0'))));
    EXPECT_EQ(defaults.persistentDomain().size(), 1);
}

TEST_F(PLMUserDefaultsTest, NestingIsKeptToALimitThatTheFileHoldsToo)
{
    QVariant deepest = QStringLiteral("bottom");
    // The loop wraps the text in 511 containers, lists at odd depths and dictionaries at even
    // ones. That much is accepted, and the one extra list in the first setObject below, the 512th
    // container, is refused.
    for (int depth = 1; depth < 512; ++depth) {
        deepest = depth % 2 ? QVariant(QVariantList{deepest}) : QVariant(QVariantMap{{QStringLiteral("k"), deepest}});
    }
    {
        PLMUserDefaults defaults(path());
        EXPECT_FALSE(defaults.setObject(QVariantList{deepest}, QStringLiteral("Too deep")));
        ASSERT_TRUE(defaults.setObject(deepest, QStringLiteral("Deep")));
    }
    // The first store has written the file on leaving its scope, so this read shows that the file
    // reader accepts the same depth as the setter.
    EXPECT_EQ(PLMUserDefaults(path()).objectForKey(QStringLiteral("Deep")), deepest);
}

TEST_F(PLMUserDefaultsTest, EveryValueTypeRoundTripsThroughTheFile)
{
    QVariantMap nestedMap{
        {QStringLiteral("inner list"), QVariantList{qint64(1), QVariantList{QStringLiteral("deep")}, QVariantMap{}}},
        {QStringLiteral("Größe"), 2.5},
    };
    // The reals are chosen to lose something in a careless text form: 0.1 and -1/3 have no exact
    // decimal form of short length, and 5e-324 is the smallest positive double. The data starts
    // with a NUL byte, so its length of 10 is passed explicitly.
    const QVariantMap values{
        {QStringLiteral("true"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("zero"), qint64(0)},
        {QStringLiteral("negative"), qint64(-5)},
        {QStringLiteral("minimum"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("maximum"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("real"), 0.1},
        {QStringLiteral("negative real"), -1.0 / 3.0},
        {QStringLiteral("tiny real"), 5e-324},
        {QStringLiteral("text"), QStringLiteral("<a & b> \"quoted\" 'single' \t tab")},
        {QStringLiteral("empty text"), QString("")},
        {QStringLiteral("unicode text"), QStringLiteral("Ünïcödé 日本語 🗂️")},
        {QStringLiteral("Schlüssel 🔑 <&>"), QStringLiteral("unicode key")},
        {QStringLiteral("data"), QByteArray("\0\xff\x01 binary", 10)},
        {QStringLiteral("empty data"), QByteArray()},
        {QStringLiteral("date"), utc("2024-02-29T12:34:56Z")},
        {QStringLiteral("old date"), utc("1970-01-01T00:00:00Z")},
        {QStringLiteral("list"), QVariantList{true, qint64(-1), QStringLiteral("x"), QByteArray("y"), nestedMap}},
        {QStringLiteral("empty list"), QVariantList()},
        {QStringLiteral("map"), nestedMap},
        {QStringLiteral("empty map"), QVariantMap()},
    };
    {
        PLMUserDefaults defaults(path());
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            ASSERT_TRUE(defaults.setObject(it.value(), it.key())) << qPrintable(it.key());
        }
        // Stored forms: a string list is a list; a date is UTC whole seconds.
        ASSERT_TRUE(
            defaults.setObject(QStringList{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("strings")));
        // This is 1.5 seconds before 1970, or 23:59:58.5 in UTC. The expected 23:59:58 shows that
        // the fraction is dropped towards the earlier second; cutting -1.5 to -1 would give
        // 23:59:59.
        ASSERT_TRUE(defaults.setObject(QDateTime::fromMSecsSinceEpoch(-1500, QTimeZone(3600)),
                                       QStringLiteral("fractional date")));
        // The stored form is taken on at once, in memory, so a reader sees the same type before
        // and after a trip through the file.
        EXPECT_EQ(defaults.objectForKey(QStringLiteral("strings")).typeId(), QMetaType::QVariantList);
        EXPECT_EQ(defaults.dateForKey(QStringLiteral("fractional date")), utc("1969-12-31T23:59:58Z"));
        EXPECT_EQ(defaults.objectForKey(QStringLiteral("negative")).typeId(), QMetaType::LongLong);
        ASSERT_TRUE(defaults.synchronize());
    }
    // Negative numbers are written as signed text, as other readers expect.
    EXPECT_TRUE(contentOf(path()).contains("<integer>-5</integer>"));
    // The smallest qint64 is the edge case, since its positive counterpart does not fit into a
    // qint64 and negating it would overflow.
    EXPECT_TRUE(contentOf(path()).contains("<integer>-9223372036854775808</integer>"));

    PLMUserDefaults reread(path());
    EXPECT_FALSE(reread.takeLoadProblem().has_value());
    QVariantMap expected = values;
    expected.insert(QStringLiteral("strings"), QVariantList{QStringLiteral("a"), QStringLiteral("b")});
    expected.insert(QStringLiteral("fractional date"), utc("1969-12-31T23:59:58Z"));
    const QVariantMap actual = reread.persistentDomain();
    // Comparing the key lists first catches additional keys, which the loop over the expected
    // values would not notice.
    EXPECT_EQ(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        EXPECT_EQ(actual.value(it.key()), it.value()) << qPrintable(it.key());
        // Equal values can still differ in type, such as a whole number that comes back as a real,
        // so the types are compared too.
        EXPECT_EQ(actual.value(it.key()).typeId(), it.value().typeId()) << qPrintable(it.key());
    }
    EXPECT_EQ(reread.integerForKey(QStringLiteral("minimum")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(reread.stringArrayForKey(QStringLiteral("strings")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Two dates are equal when they mean the same instant, whatever their time zone, so UTC has to
    // be checked separately.
    EXPECT_EQ(reread.dateForKey(QStringLiteral("date"))->timeSpec(), Qt::UTC);
}

TEST_F(PLMUserDefaultsTest, ForeignFilesAreReadAndUnsupportedValuesSkipped)
{
    // A binary file, as another program may leave it, holding UIDs.
    const PlistNode root(plist_new_dict());
    plist_dict_set_item(root.get(), "uid", plist_new_uid(3));
    // Setting or appending a node hands it to its container, so freeing root at the end frees the
    // list and its elements as well.
    plist_t list = plist_new_array();
    plist_array_append_item(list, plist_new_uint(1));
    plist_array_append_item(list, plist_new_uid(4));
    plist_array_append_item(list, plist_new_string("a"));
    plist_dict_set_item(root.get(), "list", list);
    // As an unsigned number this is 18446744073709551609, the 64-bit pattern of -7, and the store
    // has to read it back as signed.
    plist_dict_set_item(root.get(), "keep", plist_new_uint(uint64_t(-7)));
    writePlist(path(), root.get(), true);

    PLMUserDefaults binary(path());
    binary.registerDefaults({{QStringLiteral("uid"), QStringLiteral("registered")}});
    EXPECT_FALSE(binary.takeLoadProblem().has_value());
    // A skipped value counts as absent, so the registered one shows through instead of an empty
    // result.
    EXPECT_EQ(binary.objectForKey(QStringLiteral("uid")), QVariant(QStringLiteral("registered")));
    EXPECT_FALSE(binary.hasStoredValue(QStringLiteral("uid")));
    // The UID in the middle is dropped and the rest moves up: three elements become two, and the
    // list itself is kept.
    EXPECT_EQ(binary.arrayForKey(QStringLiteral("list")), (QVariantList{qint64(1), QStringLiteral("a")}));
    EXPECT_EQ(binary.integerForKey(QStringLiteral("keep")), -7);

    // Hand-written XML: dates with fractions and beyond the library's range.
    const QString xmlPath = m_tree.path(QStringLiteral("hand.plist"));
    writeContent(xmlPath,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                 "<key>late</key><date>2100-01-01T00:00:00Z</date>\n"
                 "<key>fraction</key><date>2020-06-01T12:00:00.75Z</date>\n"
                 "<key>count</key><integer>-12</integer>\n"
                 "<key>yes</key><true/>\n"
                 "</dict>\n</plist>\n");
    PLMUserDefaults xml(xmlPath);
    const QDateTime registered = utc("2000-01-01T00:00:00Z");
    xml.registerDefaults({{QStringLiteral("late"), registered}});
    EXPECT_FALSE(xml.takeLoadProblem().has_value());
    // The date out of range is skipped on its own: it is no load problem, and the keys after it in
    // the file are still read.
    EXPECT_EQ(xml.dateForKey(QStringLiteral("late")), registered);
    EXPECT_EQ(xml.dateForKey(QStringLiteral("fraction")), utc("2020-06-01T12:00:00Z"));
    EXPECT_EQ(xml.integerForKey(QStringLiteral("count")), -12);
    EXPECT_TRUE(xml.boolForKey(QStringLiteral("yes")));
}

TEST_F(PLMUserDefaultsTest, WritesReplaceTheFileWholeAndOnlyWhenSomethingChanged)
{
    PLMUserDefaults defaults(path());
    defaults.setString(QStringLiteral("one"), QStringLiteral("A"));
    ASSERT_TRUE(defaults.synchronize());
    const PlistNode first = parsedFile(path());
    ASSERT_TRUE(first);
    EXPECT_EQ(plist_get_node_type(first.get()), PLIST_DICT);
    // The new file is created while the old one still exists, so the two cannot share an inode
    // number. A changed number therefore shows a replacement, and the same number shows that no
    // replacement took place.
    const ino_t firstInode = inodeOf(path());

    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(inodeOf(path()), firstInode) << "nothing changed, so nothing was rewritten";

    defaults.setString(QStringLiteral("two"), QStringLiteral("B"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_NE(inodeOf(path()), firstInode) << "written aside and renamed into place";
    EXPECT_EQ(keysOfFile(path()), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(namesIn(folder()), kWrittenNames) << "no .plm- leftovers";
}

TEST_F(PLMUserDefaultsTest, ChangesReachTheFileAfterAShortDelayWithoutSynchronize)
{
    PLMUserDefaults defaults(path());
    for (int i = 0; i < 20; ++i) {
        defaults.setInteger(i, QStringLiteral("Counter"));
    }
    EXPECT_FALSE(QFile::exists(path())) << "the write waits for the changes to settle";
    // Each poll opens a new store, which reads the file afresh. As long as there is no file, the
    // value is 0, so the wait ends when the last of the 20 changes has arrived. The polling stores
    // change nothing and so write nothing themselves.
    ASSERT_TRUE(PLMWaitFor([&] { return PLMUserDefaults(path()).integerForKey(QStringLiteral("Counter")) == 19; }));
    EXPECT_EQ(namesIn(folder()), kWrittenNames);
}

TEST_F(PLMUserDefaultsTest, DestroyingTheStoreWritesPendingChangesAndCancelsTheDelayedWrite)
{
    // Both delays are shortened so that the wait for a write that must not come stays brief.
    const WriteDelays delays(200ms, 200ms);
    {
        PLMUserDefaults defaults(path());
        defaults.setString(QStringLiteral("value"), QStringLiteral("Key"));
    }
    // The scope above ends without synchronize and well before a delayed write is due, so the
    // value can be there because the destructor wrote it.
    EXPECT_EQ(PLMUserDefaults(path()).stringForKey(QStringLiteral("Key")), QStringLiteral("value"));

    // The delayed write was armed for a moment later; it must find the store
    // gone and leave the file alone.
    ASSERT_TRUE(QFile::remove(path()));
    std::atomic<bool> pastTheDelay{false};
    // That nothing happens can be shown just by waiting past the moment it was due: 200 ms of
    // delay plus a margin of 500 ms.
    PLMDispatch::after(PLMUserDefaultsWriteDelay() + 500ms, PLMDispatch::globalQueue(), [&] { pastTheDelay = true; });
    ASSERT_TRUE(PLMWaitFor([&] { return pastTheDelay.load(); }));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(PLMUserDefaultsTest, AFailedWriteKeepsTheChangesForTheNextTry)
{
    // As root permission bits do not stop writes, so a file stands where the
    // folder belongs.
    writeContent(folder(), "in the way");
    PLMUserDefaults defaults(path());
    // Looking for a file below something that is not a folder fails, yet it counts as having no
    // file and not as a damaged one.
    EXPECT_FALSE(defaults.takeLoadProblem().has_value());
    defaults.setInteger(5, QStringLiteral("Key"));
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_FALSE(defaults.synchronize()) << "still pending";
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Key")), 5);

    ASSERT_TRUE(QFile::remove(folder()));
    // The value is not set again. The pending change is written now, and the folder is made along
    // with it.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(PLMUserDefaults(path()).integerForKey(QStringLiteral("Key")), 5);
}

TEST_F(PLMUserDefaultsTest, DamagedFilesAreKeptAsideAndReportedOnce)
{
    // An array is a valid property list but cannot hold keyed values, so the file parses and is
    // still treated as damaged.
    const PlistNode arrayRoot(plist_new_array());
    char *arrayXML = nullptr;
    uint32_t arrayLength = 0;
    plist_to_xml(arrayRoot.get(), &arrayXML, &arrayLength);
    const QByteArray arrayFile(arrayXML, arrayLength);
    std::free(arrayXML);

    // Empty content counts as damaged, unlike a missing file, which loads without a problem. The
    // cut files begin correctly, so recognising the format by its first bytes is not enough to
    // accept them.
    const std::pair<const char *, QByteArray> damaged[] = {
        {"not a property list", QByteArray("garbage\n\x01\x02")},
        {"empty", QByteArray()},
        {"array root", arrayFile},
        {"cut binary", QByteArray("bplist00\xd1\x01\x02")},
        {"cut XML", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key><str")},
        {"larger than the cap", QByteArray(64 * 1024 * 1024 + 1, ' ')},
        // The property-list library would overflow the stack on these.
        {"XML nested 300,000 deep", deepXMLFile(300000)},
        {"binary nested 300,000 deep", deepBinaryFile(300000)},
    };
    // The pattern allows nothing after the date and time. Two rounds can fall into the same
    // second, and a leftover copy would then force a numbered name, so the folder is removed at
    // the start of each round.
    const QRegularExpression keptName(QStringLiteral("^defaults\\.plist\\.damaged-\\d{8}-\\d{6}$"));
    for (const auto &[name, content] : damaged) {
        SCOPED_TRACE(name);
        (void)PLMRemoveTree(QFile::encodeName(folder()));
        writeContent(path(), content);

        PLMUserDefaults defaults(path());
        defaults.registerDefaults({{QStringLiteral("Key"), QStringLiteral("registered")}});
        const auto problem = defaults.takeLoadProblem();
        ASSERT_TRUE(problem.has_value());
        EXPECT_FALSE(defaults.takeLoadProblem().has_value()) << "reported once";
        EXPECT_EQ(problem->filePath, path());
        EXPECT_FALSE(problem->reason.isEmpty());
        EXPECT_EQ(QFileInfo(problem->keptAsPath).path(), folder());
        EXPECT_TRUE(keptName.match(QFileInfo(problem->keptAsPath).fileName()).hasMatch())
            << qPrintable(problem->keptAsPath);
        EXPECT_TRUE(holdsExactly(problem->keptAsPath, content)) << "kept byte for byte";
        // The damaged file was moved and not copied, which leaves its old name free for the next
        // write.
        EXPECT_FALSE(QFile::exists(path()));

        EXPECT_EQ(defaults.stringForKey(QStringLiteral("Key")), QStringLiteral("registered"));
        // Nothing is salvaged from the damaged content; the store starts empty and the registered
        // value applies.
        EXPECT_EQ(defaults.persistentDomain(), QVariantMap());
        // Once the damaged file is out of the way the store can write again, in contrast to a file
        // that could not be moved.
        defaults.setString(QStringLiteral("fresh"), QStringLiteral("Key"));
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_EQ(PLMUserDefaults(path()).stringForKey(QStringLiteral("Key")), QStringLiteral("fresh"));
        EXPECT_TRUE(holdsExactly(problem->keptAsPath, content)) << "the damaged copy stays";
    }
}

TEST_F(PLMUserDefaultsTest, ADamagedFileNeverReplacesAnEarlierKeptCopy)
{
    writeContent(path(), "damaged");
    // Every name the next few seconds could give is taken already.
    const QDateTime now = QDateTime::currentDateTime();
    // The load happens a little later than now was read, so the seconds from one before to five
    // after are all taken, seven names in total.
    for (int second = -1; second <= 5; ++second) {
        writeContent(path() + QStringLiteral(".damaged-")
                         + now.addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss")),
                     "earlier");
    }
    PLMUserDefaults defaults(path());
    const auto problem = defaults.takeLoadProblem();
    ASSERT_TRUE(problem.has_value());
    // When the name with the time is taken, the first alternative is the same name with "-2" at
    // its end.
    EXPECT_TRUE(problem->keptAsPath.endsWith(QStringLiteral("-2"))) << qPrintable(problem->keptAsPath);
    EXPECT_EQ(contentOf(problem->keptAsPath), QByteArray("damaged"));
    // The copies made above must still hold their own content, which shows that the move did not
    // replace one of them.
    for (const QString &name : namesIn(folder())) {
        if (name.startsWith(QStringLiteral("defaults.plist.damaged-")) && !name.endsWith(QStringLiteral("-2"))) {
            EXPECT_EQ(contentOf(folder() + QLatin1Char('/') + name), QByteArray("earlier")) << qPrintable(name);
        }
    }
}

TEST_F(PLMUserDefaultsTest, SomethingOtherThanAFileIsReportedAndNeverReplaced)
{
    // A FIFO must not hang the load; a folder cannot be read as a file.
    QDir().mkpath(folder());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    const QString folderPath = m_tree.path(QStringLiteral("folder.plist"));
    QDir().mkpath(folderPath);
    for (const QString &target : {path(), folderPath}) {
        SCOPED_TRACE(qPrintable(target));
        PLMUserDefaults defaults(target);
        const auto problem = defaults.takeLoadProblem();
        ASSERT_TRUE(problem.has_value());
        // The item is left under its own name, although the folder could be written and a rename
        // would have been possible.
        EXPECT_TRUE(problem->keptAsPath.isEmpty());
        defaults.setInteger(1, QStringLiteral("Key"));
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("Key")), 1) << "works in memory";
        EXPECT_FALSE(defaults.synchronize());
    }
    struct stat info;
    ASSERT_EQ(::lstat(QFile::encodeName(path()).constData(), &info), 0);
    // A write that replaced the FIFO would have left a regular file under this name.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(QFileInfo(folderPath).isDir());
}

TEST_F(PLMUserDefaultsTest, ConcurrentReadersAndWritersAgree)
{
    // Held by pointer so that the test decides when the store is destroyed: after the threads are
    // done and before the file is reread.
    auto defaults = std::make_unique<PLMUserDefaults>(path());
    defaults->registerDefaults({{QStringLiteral("Shared"), qint64(-1)}});
    constexpr int threadCount = 8;
    constexpr int rounds = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Just one thread writes this key, so what it reads back must be its own latest value.
            // "Shared" is written by all threads, and there the test can check no more than the
            // shape of the value.
            const QString own = QStringLiteral("Thread %1").arg(t);
            for (int i = 0; i < rounds; ++i) {
                defaults->setInteger(i, own);
                defaults->setObject(QVariantList{t, i}, QStringLiteral("Shared"));
                EXPECT_EQ(defaults->integerForKey(own), i);
                const QVariantList shared = defaults->arrayForKey(QStringLiteral("Shared"));
                // Another thread may have removed the key, which leaves an empty list, because the
                // registered -1 is no array. The integer read then gives -1, even if a list was
                // stored again in between, since a list does not convert to an integer.
                EXPECT_TRUE(shared.size() == 2 || defaults->integerForKey(QStringLiteral("Shared")) == -1);
                (void)defaults->persistentDomain();
                // This happens in rounds 0, 50 and so on up to 350, eight times in each thread, so
                // that writing, removing and registering overlap with the other threads' reads.
                if (i % 50 == 0) {
                    EXPECT_TRUE(defaults->synchronize());
                    defaults->removeObjectForKey(QStringLiteral("Shared"));
                    defaults->registerDefaults({{QStringLiteral("Round"), i}});
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    // Taken after the threads have ended, so this is the final state. Destroying the store then
    // writes what is still pending, and the file must match it.
    const QVariantMap last = defaults->persistentDomain();
    defaults.reset();
    const QVariantMap reread = PLMUserDefaults(path()).persistentDomain();
    EXPECT_EQ(reread, last);
    for (int t = 0; t < threadCount; ++t) {
        // The last round is 399, so an older number here would mean that a later change was lost
        // on its way to the file.
        EXPECT_EQ(reread.value(QStringLiteral("Thread %1").arg(t)).toLongLong(), rounds - 1);
    }
    EXPECT_EQ(namesIn(folder()), kWrittenNames);
}

TEST_F(PLMUserDefaultsTest, TwoStoresOnOneFileKeepEachOthersChanges)
{
    {
        PLMUserDefaults earlier(path());
        earlier.setString(QStringLiteral("kept"), QStringLiteral("Old"));
        earlier.setString(QStringLiteral("to remove"), QStringLiteral("Gone"));
    }
    // As two processes would: each read the file before the other wrote.
    PLMUserDefaults first(path());
    PLMUserDefaults second(path());
    first.setString(QStringLiteral("one"), QStringLiteral("First"));
    first.removeObjectForKey(QStringLiteral("Gone"));
    second.setString(QStringLiteral("two"), QStringLiteral("Second"));
    second.setString(QStringLiteral("changed by the second"), QStringLiteral("Old"));
    ASSERT_TRUE(first.synchronize());
    // The second store loaded its values before "First" was written and while "Gone" still
    // existed. Writing out its whole view would drop the one and bring back the other, so it has
    // to apply just its own changes to what the file holds now.
    ASSERT_TRUE(second.synchronize());

    const QVariantMap expected{{QStringLiteral("First"), QStringLiteral("one")},
                               {QStringLiteral("Second"), QStringLiteral("two")},
                               {QStringLiteral("Old"), QStringLiteral("changed by the second")}};
    EXPECT_EQ(PLMUserDefaults(path()).persistentDomain(), expected);
    EXPECT_EQ(second.persistentDomain(), expected) << "a write brings in what others wrote";

    // The first store wrote before the second changed "Old", and leaves it.
    first.setString(QStringLiteral("again"), QStringLiteral("First"));
    // The first store has not taken in the second one's "Old" yet, so this write must not carry
    // its outdated value along.
    ASSERT_TRUE(first.synchronize());
    EXPECT_EQ(PLMUserDefaults(path()).stringForKey(QStringLiteral("Old")), QStringLiteral("changed by the second"));
    EXPECT_EQ(PLMUserDefaults(path()).stringForKey(QStringLiteral("First")), QStringLiteral("again"));
}

TEST_F(PLMUserDefaultsTest, AWriteWaitsForTheLockAnotherWriterHolds)
{
    QDir().mkpath(folder());
    // This is the lock file that the store uses too. An flock lock belongs to the open file and
    // not to the process, so a lock taken through this descriptor also holds back a store in the
    // same process.
    PLMFileDescriptor lock(
        ::open(QFile::encodeName(path() + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(lock.isValid());
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);

    PLMUserDefaults defaults(path());
    defaults.setInteger(1, QStringLiteral("Key"));
    // synchronize blocks while the lock is held, so it runs on another thread and this one stays
    // free to release the lock.
    std::future<bool> written = std::async(std::launch::async, [&] { return defaults.synchronize(); });
    // Running into the timeout is the expected result: after 300 ms the write is still waiting,
    // and no file has appeared.
    EXPECT_EQ(written.wait_for(300ms), std::future_status::timeout);
    EXPECT_FALSE(QFile::exists(path()));
    ASSERT_EQ(::flock(lock.get(), LOCK_UN), 0);
    EXPECT_TRUE(written.get());
    EXPECT_EQ(PLMUserDefaults(path()).integerForKey(QStringLiteral("Key")), 1);
}

TEST_F(PLMUserDefaultsTest, AStreamOfChangesCannotPostponeTheWriteForEver)
{
    // The built-in delays have to be checked before WriteDelays replaces them below.
    EXPECT_EQ(PLMUserDefaultsWriteDelay(), 1000ms);
    EXPECT_EQ(PLMUserDefaultsMaximumWriteDelay(), 3000ms);
    // The same rule with a delay far beyond the stream's length and a short
    // cap: only the cap can bring the write about while the changes go on.
    const WriteDelays delays(60s, 500ms);
    PLMUserDefaults defaults(path());
    const auto start = std::chrono::steady_clock::now();
    bool written = false;
    // Each round makes a change and then waits up to 100 ms for the file, so the 60-second delay
    // keeps being renewed. The 8 seconds just bound the test in case the write never comes.
    for (int i = 0; !written && std::chrono::steady_clock::now() - start < 8s; ++i) {
        defaults.setInteger(i, QStringLiteral("Counter"));
        written = PLMWaitFor([&] { return QFile::exists(path()); }, 100ms);
    }
    EXPECT_TRUE(written);
    // The clock starts before the first change, so a write earlier than 500 ms would mean that the
    // cap had not been waited for.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms) << "the first change waits for the cap";
}

TEST(PLMStandardUserDefaults, IsOneInstanceForTheProgramsFile)
{
    // The vector has its full size from the start and each thread fills its own element, so no
    // lock is needed. The threads may make the first call at the same time, and all must still get
    // the same instance.
    std::vector<PLMUserDefaults *> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &PLMUserDefaults::standardUserDefaults(); });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (PLMUserDefaults *defaults : seen) {
        EXPECT_EQ(defaults, &PLMUserDefaults::standardUserDefaults());
    }
    EXPECT_EQ(PLMUserDefaults::standardUserDefaults().filePath(), PLMUserDefaultsFilePath());
}

TEST(PLMStoredNumber, NumbersOfEveryWidthCountButBooleansTextsAndNaNDoNot)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        QVariant value;
        std::optional<double> number;
        std::optional<qint64> integer;
    };
    // These readers are stricter than integerForKey: 2.5 is not cut to 2 and the text "3" is no
    // number. 1e19 and the largest quint64 are numbers but no integers here, since a qint64 ends
    // at about 9.22e18. NaN and infinity count as neither.
    const Case cases[] = {
        {"int", QVariant(int(-3)), -3.0, -3},
        {"uint", QVariant(uint(7)), 7.0, 7},
        {"short", QVariant::fromValue(short(5)), 5.0, 5},
        {"long long", QVariant(qint64(1) << 60), double(qint64(1) << 60), qint64(1) << 60},
        {"huge unsigned", QVariant(std::numeric_limits<quint64>::max()), double(std::numeric_limits<quint64>::max()),
         std::nullopt},
        {"float", QVariant(2.0f), 2.0, 2},
        {"whole double", QVariant(3.0), 3.0, 3},
        {"fraction", QVariant(2.5), 2.5, std::nullopt},
        {"beyond qint64", QVariant(1e19), 1e19, std::nullopt},
        {"NaN", QVariant(std::numeric_limits<double>::quiet_NaN()), std::nullopt, std::nullopt},
        {"infinity", QVariant(kInfinity), std::nullopt, std::nullopt},
        {"boolean", QVariant(true), std::nullopt, std::nullopt},
        {"digits as text", QVariant(QStringLiteral("3")), std::nullopt, std::nullopt},
        {"list", QVariant(QVariantList{1}), std::nullopt, std::nullopt},
        {"none", QVariant(), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMStoredNumber(c.value), c.number) << c.name;
        EXPECT_EQ(PLMStoredInteger(c.value), c.integer) << c.name;
    }
}
