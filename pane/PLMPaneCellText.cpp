// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMPaneCellText.h"

#include "core/PLMHumanSize.h"
#include "pane/listing/PLMPaneSortOrder.h"

#include <QHash>
#include <QLocale>

#include <array>
#include <chrono>
#include <optional>
#include <utility>

// Turns an item into the text, alignment and tag colour of a list cell. PLMCellTextForColumn
// matches the column identifier and passes the field to a formatter, such as those for extension,
// CPU share, permissions or date. The process viewer reuses file columns for other values, so the
// text and the alignment function must agree on which columns hold numbers there. Dates go through
// a cache per thread, the one piece of state this code keeps between calls.
QString PLMPathExtension(const QUrl &url)
{
    QString name = url.path();
    // A folder URL may end in a slash, which would leave an empty last component: "/src/a.tar.gz/"
    // is cut to "a.tar.gz" and gives "gz".
    while (name.endsWith(u'/')) {
        name.chop(1);
    }
    name = name.mid(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers no dot (-1), a leading dot (0) and a trailing one, so "notes." has no extension
    // either.
    if (dot <= 0 || dot == name.size() - 1) {
        return {};
    }
    return name.mid(dot + 1);
}

QString PLMProcessCPUString(double percent)
{
    // Written as a negated >= so that NaN lands here too. Without the branch -0.01 would print as
    // "-0.0%".
    if (!(percent >= 0.05)) {
        return QStringLiteral("0.0%");
    }
    return QString::asprintf("%.1f%%", percent);
}

QString PLMPermissionsString(const std::optional<quint32> &permissions)
{
    if (!permissions) {
        return {};
    }
    // The mask drops the file type bits of a Unix mode: 0100644 becomes "0644".
    return QString::asprintf("%04o", unsigned(*permissions & 07777));
}

namespace {

// The short dates and times of one thread. The format is the locale's at
// first use, like the formatters of the other views. Where it is the date's
// format and the time's joined by a space (the usual case), the day's text
// is made once per day and the time's once per time of day: a folder's
// dates share days and times, and formatting is a cell's costliest text.
class ShortDateTimeTexts
{
public:
    ShortDateTimeTexts() : m_format(m_locale.dateTimeFormat(QLocale::ShortFormat))
    {
        const QString date = m_locale.dateFormat(QLocale::ShortFormat);
        const QString time = m_locale.timeFormat(QLocale::ShortFormat);
        // A zone's name or offset depends on the day as well.
        if (m_format == date + u' ' + time && !time.contains(u't')) {
            m_dateFormat = date;
            m_timeFormat = time;
            // The finest unit in the format sets how much time shares one text: a millisecond, a
            // second or a minute. The step stays 0 when the format cannot be split, which makes
            // text() format the whole date each time.
            m_timeStep = time.contains(u'z') ? 1 : time.contains(u's') ? 1000 : 60'000;
        }
    }

    QString text(const QDateTime &date)
    {
        if (m_timeStep == 0) {
            return m_locale.toString(date.toLocalTime(), m_format);
        }
        // Limit for each of the two text tables; a full one is emptied whole. With minute steps
        // there are at most 1440 times of day, so only finer steps can fill m_times.
        constexpr qsizetype kKept = 4096;
        const auto [day, time] = localDayAndTime(date);
        auto dayText = m_days.constFind(day.toJulianDay());
        if (dayText == m_days.cend()) {
            if (m_days.size() >= kKept) {
                m_days.clear();
            }
            dayText = m_days.insert(day.toJulianDay(), m_locale.toString(day, m_dateFormat));
        }
        // In minute steps 14:30:25.500 is 52,225,500 ms and gives step 870, which is turned back
        // into 14:30:00 to make the text.
        const int step = time.msecsSinceStartOfDay() / m_timeStep;
        auto timeText = m_times.constFind(step);
        if (timeText == m_times.cend()) {
            if (m_times.size() >= kKept) {
                m_times.clear();
            }
            timeText = m_times.insert(
                step, m_locale.toString(QTime::fromMSecsSinceStartOfDay(step * m_timeStep), m_timeFormat));
        }
        return dayText.value() + u' ' + timeText.value();
    }

private:
    // Converting a time to local time asks the C library for the zone, which
    // looks at the zone's file each time. A UTC day whose first and last
    // moment have the same offset is shifted by it instead; the offsets are
    // forgotten after a while, as the zone may change.
    std::pair<QDate, QTime> localDayAndTime(const QDateTime &date)
    {
        constexpr qint64 kDay = 86'400'000;
        constexpr auto kKeptFor = std::chrono::seconds(10);
        if (date.timeSpec() != Qt::UTC) {
            const QDateTime local = date.toLocalTime();
            return {local.date(), local.time()};
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - m_offsetsSince > kKeptFor) {
            m_offsets.clear();
            m_offsetsSince = now;
        }
        const qint64 msecs = date.toMSecsSinceEpoch();
        // Rounds down, where plain division would round towards zero and put the last moments of
        // 1969 into day 0: -1 ms gives day -1.
        const qint64 day = msecs >= 0 ? msecs / kDay : (msecs - kDay + 1) / kDay;
        auto offset = m_offsets.constFind(day);
        if (offset == m_offsets.cend()) {
            auto offsetAt = [](qint64 moment) {
                return QDateTime::fromMSecsSinceEpoch(moment, Qt::UTC).toLocalTime().offsetFromUtc();
            };
            const int first = offsetAt(day * kDay);
            const bool steady = first == offsetAt(day * kDay + kDay - 1);
            // A day on which the two offsets differ is stored as empty, so the comparison is not
            // repeated but each of its times is still converted in full.
            offset = m_offsets.insert(day, steady ? std::optional<int>(first) : std::nullopt);
        }
        // Tests for a missing offset, not for zero: an offset of 0 goes on to the shift.
        if (!offset.value()) {
            const QDateTime local = date.toLocalTime();
            return {local.date(), local.time()};
        }
        // Kept as UTC so that date() and time() read the shifted value without another zone
        // conversion. With an offset of 7200, 23:30 UTC reads as 01:30 on the next day.
        const QDateTime shifted = QDateTime::fromMSecsSinceEpoch(msecs + qint64(*offset.value()) * 1000, Qt::UTC);
        return {shifted.date(), shifted.time()};
    }

    // Must stay ahead of m_format, whose initialiser reads it; members are initialised in order of
    // declaration.
    QLocale m_locale;
    QString m_format;
    QString m_dateFormat;
    QString m_timeFormat;
    int m_timeStep = 0; // milliseconds a time text covers; 0: not split
    QHash<qint64, QString> m_days;
    QHash<int, QString> m_times;
    QHash<qint64, std::optional<int>> m_offsets; // seconds east of UTC by UTC day
    std::chrono::steady_clock::time_point m_offsetsSince;
};

} // namespace

QString PLMShortDateTimeString(const QDateTime &date)
{
    if (!date.isValid()) {
        return {};
    }
    // text() changes its tables as it runs, so one object shared between threads would need a
    // lock.
    thread_local ShortDateTimeTexts texts;
    return texts.text(date);
}

bool PLMCellIsRightAligned(const QString &column, bool processViewer)
{
    if (column == QLatin1String("size") || column == QLatin1String("cpu") || column == QLatin1String("diskRead")
        || column == QLatin1String("diskWritten")) {
        return true;
    }
    return processViewer
        && (column == QLatin1String("modified") || column == QLatin1String("created")
            || column == QLatin1String("added") || column == QLatin1String("opened"));
}

QString PLMCellTextForColumn(const PLMItem &item, const QString &column, const PLMCellTextContext &context)
{
    const bool process = context.processViewer;
    if (column == QLatin1String("name")) {
        return item.name;
    }
    if (column == QLatin1String("size")) {
        if (process) {
            return item.storageClass().value_or(QString());
        }
        if (context.applicationsResource) {
            return QStringLiteral("APP");
        }
        return item.isDirectory() ? QStringLiteral("DIR") : PLMHumanSize(item.size);
    }
    if (column == QLatin1String("modified")) {
        return process ? PLMHumanSize(item.size) : PLMShortDateTimeString(item.modifiedDate);
    }
    if (column == QLatin1String("created")) {
        return process ? PLMProcessCPUString(item.processCPUPercent()) : PLMShortDateTimeString(item.createdDate);
    }
    if (column == QLatin1String("added")) {
        return process ? PLMHumanSize(item.processDiskReadBytes()) : PLMShortDateTimeString(item.createdDate);
    }
    if (column == QLatin1String("opened")) {
        return process ? PLMHumanSize(item.processDiskWrittenBytes()) : PLMShortDateTimeString(item.accessDate);
    }
    if (column == QLatin1String("extension")) {
        return item.isDirectory() ? QString() : PLMPathExtension(item.url);
    }
    if (column == QLatin1String("permissions")) {
        return PLMPermissionsString(item.posixPermissions);
    }
    if (column == QLatin1String("fullPath")) {
        if (process && item.processExecutablePath() && !item.processExecutablePath()->isEmpty()) {
            return *item.processExecutablePath();
        }
        return item.url.isLocalFile() ? item.url.toLocalFile() : item.url.toString();
    }
    if (column == QLatin1String("description")) {
        return {};
    }
    if (column == QLatin1String("cpu")) {
        return process ? PLMProcessCPUString(item.processCPUPercent()) : QString();
    }
    if (column == QLatin1String("diskRead")) {
        return process ? PLMHumanSize(item.processDiskReadBytes()) : QString();
    }
    if (column == QLatin1String("diskWritten")) {
        return process ? PLMHumanSize(item.processDiskWrittenBytes()) : QString();
    }
    if (column == QLatin1String("tags")) {
        return PLMJoinedTags(item.tagNames());
    }
    // Without this, such identifiers would reach the fallback below and show its text.
    if (column.startsWith(QLatin1String("__"))) {
        return {};
    }
    // "kind" and any other column.
    return process ? item.restoreStatus().value_or(QString()) : item.localizedKind;
}

quint32 PLMTagNameHash(const QString &name)
{
    quint32 hash = 2166136261u;
    for (const char byte : name.toUtf8()) {
        // char may be signed; without the cast a byte such as 0xC3 would be sign-extended and flip
        // the upper 24 bits as well.
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

QColor PLMTagColorForName(const QString &name)
{
    struct Word {
        const char *word;
        QRgb colour;
    };
    // Order decides when several words occur: "Blue-Green" comes out green, since green stands
    // before blue.
    static constexpr std::array<Word, 8> words{{{"red", 0xff3b30},
                                                {"orange", 0xff9500},
                                                {"yellow", 0xffcc00},
                                                {"green", 0x34c759},
                                                {"blue", 0x007aff},
                                                {"purple", 0xaf52de},
                                                {"gray", 0x8e8e93},
                                                {"grey", 0x8e8e93}}};
    const QString lower = name.toLower();
    for (const Word &word : words) {
        if (lower.contains(QLatin1String(word.word))) {
            return QColor::fromRgb(word.colour);
        }
    }
    // Blue, teal, indigo, pink, mint, brown.
    static constexpr std::array<QRgb, 6> palette{0x007aff, 0x30b0c7, 0x5856d6, 0xff2d55, 0x00c7be, 0xa2845e};
    // Hashes the name as written, not the lower-case copy, so spellings that differ in case may
    // get different colours. Changing the palette's size or order changes the colours of existing
    // names.
    return QColor::fromRgb(palette[PLMTagNameHash(name) % palette.size()]);
}
