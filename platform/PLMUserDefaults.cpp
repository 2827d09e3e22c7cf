// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMUserDefaults.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMFileReading.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMPropertyList.h"
#include "platform/PLMStandardLocations.h"
#include "platform/PLMTestAdjustable.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <cerrno>
#include <cmath>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>

namespace {

using namespace std::chrono_literals;

constinit PLMTestAdjustable<std::chrono::milliseconds> writeDelay{1000ms};
// A stream of changes postpones the write by the write delay at a time, but
// never beyond this after the first change the file does not hold yet.
constinit PLMTestAdjustable<std::chrono::milliseconds> maximumWriteDelay{3000ms};

// How long a write waits for another process that holds the file's lock.
constexpr auto kLockWait = 2000ms;
constexpr auto kLockRetryInterval = 10ms;
// Far beyond any real defaults file; a larger one is treated as damaged.
constexpr qint64 kMaximumFileSize = 64 * 1024 * 1024;
constexpr mode_t kFileMode = 0600;

// ---- Typed reads of stored values; nullopt is "unusable"

std::optional<bool> boolValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
        return value.toLongLong() != 0;
    case QMetaType::Double:
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = value.toString();
        for (const char *word : {"YES", "true", "1"}) {
            if (text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        for (const char *word : {"NO", "false", "0"}) {
            if (text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
                return false;
            }
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> integerValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double: {
        const double real = std::trunc(value.toDouble());
        // 2^63 itself is out of range; -2^63 is not.
        if (!(real >= -9223372036854775808.0 && real < 9223372036854775808.0)) {
            return std::nullopt;
        }
        return static_cast<qint64>(real);
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> doubleValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::LongLong:
        return static_cast<double>(value.toLongLong());
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::QString: {
        bool ok = false;
        const double number = value.toString().toDouble(&ok);
        return ok ? std::optional<double>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> stringValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return std::nullopt;
    }
}

std::optional<QVariantList> arrayValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList ? std::optional<QVariantList>(value.toList()) : std::nullopt;
}

std::optional<QStringList> stringArrayValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    QStringList texts;
    for (const QVariant &element : value.toList()) {
        if (element.typeId() != QMetaType::QString) {
            return std::nullopt;
        }
        texts.append(element.toString());
    }
    return texts;
}

std::optional<QVariantMap> dictionaryValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap ? std::optional<QVariantMap>(value.toMap()) : std::nullopt;
}

std::optional<QByteArray> dataValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QByteArray ? std::optional<QByteArray>(value.toByteArray()) : std::nullopt;
}

std::optional<QDateTime> dateValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QDateTime ? std::optional<QDateTime>(value.toDateTime()) : std::nullopt;
}

// ---- The file

struct LoadedFile {
    enum class State { Missing, Loaded, Damaged, Unreadable };
    State state = State::Missing;
    QVariantMap values;
    QString reason;
};

LoadedFile loadFile(const QString &path)
{
    PLMResult<QByteArray> content = PLMReadRegularFile(path, kMaximumFileSize);
    if (!content) {
        const PLMErrorValue &error = content.error();
        if (error.is(PLMCocoaErrorDomain, PLMFileReadNoSuchFileError)) {
            return {};
        }
        if (error.is(PLMCocoaErrorDomain, PLMFileReadTooLargeError)) {
            return {LoadedFile::State::Damaged, {}, QStringLiteral("It is larger than 64 MiB.")};
        }
        return {LoadedFile::State::Unreadable, {}, error.localizedDescription()};
    }
    if (content->isEmpty()) {
        return {LoadedFile::State::Damaged, {}, QStringLiteral("It is empty.")};
    }
    PLMResult<QVariant> root = PLMPropertyListFromData(*content);
    if (!root) {
        return {LoadedFile::State::Damaged, {}, QStringLiteral("It is not a property list.")};
    }
    if (root->typeId() != QMetaType::QVariantMap) {
        return {LoadedFile::State::Damaged, {}, QStringLiteral("Its root is not a dictionary.")};
    }
    return {LoadedFile::State::Loaded, root->toMap(), {}};
}

// Moves a damaged file to the first free "<name>.damaged-<time>[-n]" beside it.
PLMResult<QString> moveAside(const QString &path)
{
    const QString base
        = path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1;; ++attempt) {
        const QString candidate = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        PLMResult<void> renamed = PLMRenameNoReplace(path, candidate);
        if (renamed) {
            return candidate;
        }
        if (!renamed.error().is(PLMCocoaErrorDomain, PLMFileWriteFileExistsError) || attempt >= 1000) {
            return renamed.error();
        }
    }
}

PLMResult<void> writeFile(const QString &path, const QVariantMap &values)
{
    PLMResult<QByteArray> xml = PLMPropertyListXMLData(values);
    if (!xml) {
        return xml.error();
    }
    // A larger file would be set aside as damaged when read back.
    if (xml->size() > kMaximumFileSize) {
        return PLMErrorValue(PLMCocoaErrorDomain, PLMFileWriteUnknownError,
                             QStringLiteral("The user defaults would be larger than 64 MiB."));
    }
    return PLMWriteFileAtomically(QFile::encodeName(path), *xml, PLMReplaceMode::Replace, kFileMode);
}

// Holds the lock that every store on the same file takes around its
// read-merge-write, so that two processes never write from the same old copy.
// The lock file stays: removing it would let a third writer lock a new file
// while the second still holds the old one.
PLMResult<PLMFileDescriptor> lockFile(const QString &path)
{
    const QString lockPath = path + QStringLiteral(".lock");
    PLMFileDescriptor fd(::open(QFile::encodeName(lockPath).constData(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kFileMode));
    if (!fd.isValid()) {
        return PLMErrorValue::fromFileErrno(errno, lockPath, PLMFileAccess::Write);
    }
    // Polled, so that a writer that never lets go fails this write (its
    // changes stay pending) instead of holding the writing thread for ever.
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return PLMErrorValue::fromFileErrno(errno, lockPath, PLMFileAccess::Write);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return PLMErrorValue::fromFileErrno(EWOULDBLOCK, lockPath, PLMFileAccess::Write);
        }
        std::this_thread::sleep_for(kLockRetryInterval);
    }
    return fd;
}

// ---- The shared state

// Kept by shared pointer so that a delayed write that has started may finish
// safely while the store is destroyed; one that has not started finds the
// state gone (it holds a weak pointer) or closed.
class DefaultsState : public std::enable_shared_from_this<DefaultsState>
{
public:
    explicit DefaultsState(QString filePath)
        : m_filePath(std::move(filePath))
        , m_queue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.userdefaults")))
    {
    }

    void load();

    enum class WriteOrigin { Caller, Timer };
    // Writes what is pending. Writers take m_writeMutex, then the file's lock,
    // then m_mutex.
    bool write(WriteOrigin origin = WriteOrigin::Caller);
    // Marks the store gone and writes what is pending.
    void close();

    void noteChange(const QString &key); // m_mutex held

    const QString m_filePath;
    const PLMDispatchQueueRef m_queue;

    mutable std::mutex m_mutex;
    QVariantMap m_registered;
    QVariantMap m_persistent;
    std::optional<PLMUserDefaultsLoadProblem> m_loadProblem;

private:
    using Clock = std::chrono::steady_clock;

    void delayedWrite();
    void armTimer(Clock::duration delay); // m_mutex held
    // The file as it is now, for merging; nullopt (with the problem recorded)
    // when it must not be written over.
    std::optional<QVariantMap> reloadForMerge();
    void blockWrites(const QString &reason); // m_mutex held

    std::mutex m_writeMutex;
    // Changes are counted; the file is current when it holds the latest count.
    quint64 m_changeCount = 0;
    quint64 m_writtenCount = 0;
    // The keys set or removed since the file last took them, with the count
    // of their latest change: a write applies these alone to what the file
    // holds then, so that keys another process wrote meanwhile stay.
    QHash<QString, quint64> m_unsavedKeys;
    bool m_writesBlocked = false;
    bool m_closed = false;
    bool m_timerArmed = false;
    Clock::time_point m_writeDue;
    // When the oldest change the file does not hold was made.
    std::optional<Clock::time_point> m_firstUnsavedChange;
};

void DefaultsState::load()
{
    LoadedFile loaded = loadFile(m_filePath);
    switch (loaded.state) {
    case LoadedFile::State::Missing:
        return;
    case LoadedFile::State::Loaded:
        m_persistent = std::move(loaded.values);
        return;
    case LoadedFile::State::Damaged: {
        PLMResult<QString> kept = moveAside(m_filePath);
        if (kept) {
            m_loadProblem = PLMUserDefaultsLoadProblem{m_filePath, *kept, loaded.reason};
            return;
        }
        loaded.reason += QStringLiteral(" It could not be moved aside: ") + kept.error().localizedDescription();
        break;
    }
    case LoadedFile::State::Unreadable:
        break;
    }
    blockWrites(loaded.reason);
}

void DefaultsState::blockWrites(const QString &reason)
{
    // Whatever is there may hold the user's settings: never write over it.
    m_writesBlocked = true;
    m_loadProblem = PLMUserDefaultsLoadProblem{m_filePath, {}, reason};
}

void DefaultsState::noteChange(const QString &key)
{
    m_unsavedKeys.insert(key, ++m_changeCount);
    if (m_writesBlocked || m_closed) {
        return;
    }
    const auto now = Clock::now();
    if (!m_firstUnsavedChange) {
        m_firstUnsavedChange = now;
    }
    m_writeDue
        = std::min(now + PLMUserDefaultsWriteDelay(), *m_firstUnsavedChange + PLMUserDefaultsMaximumWriteDelay());
    if (!m_timerArmed) {
        armTimer(m_writeDue - now);
    }
}

// One timer at a time: when it fires early (a later change moved the due
// time), it is armed again for the rest.
void DefaultsState::armTimer(Clock::duration delay)
{
    m_timerArmed = true;
    const auto milliseconds = std::max(std::chrono::ceil<std::chrono::milliseconds>(delay), 0ms);
    PLMDispatch::after(milliseconds, m_queue, [weak = weak_from_this()] {
        if (const auto state = weak.lock()) {
            state->delayedWrite();
        }
    });
}

void DefaultsState::delayedWrite()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            m_timerArmed = false;
            return;
        }
        const auto now = Clock::now();
        if (now < m_writeDue) {
            armTimer(m_writeDue - now);
            return;
        }
        m_timerArmed = false;
    }
    write(WriteOrigin::Timer);
}

std::optional<QVariantMap> DefaultsState::reloadForMerge()
{
    LoadedFile loaded = loadFile(m_filePath);
    switch (loaded.state) {
    case LoadedFile::State::Missing:
        return QVariantMap();
    case LoadedFile::State::Loaded:
        return std::move(loaded.values);
    case LoadedFile::State::Damaged: {
        // Damaged since this store read it (by another writer, say): the same
        // rule as at load, reported the same way.
        PLMResult<QString> kept = moveAside(m_filePath);
        std::lock_guard lock(m_mutex);
        if (kept) {
            m_loadProblem = PLMUserDefaultsLoadProblem{m_filePath, *kept, loaded.reason};
            return QVariantMap();
        }
        blockWrites(loaded.reason + QStringLiteral(" It could not be moved aside: ")
                    + kept.error().localizedDescription());
        return std::nullopt;
    }
    case LoadedFile::State::Unreadable: {
        std::lock_guard lock(m_mutex);
        blockWrites(loaded.reason);
        return std::nullopt;
    }
    }
    return std::nullopt;
}

bool DefaultsState::write(WriteOrigin origin)
{
    std::lock_guard writeLock(m_writeMutex);
    {
        std::lock_guard lock(m_mutex);
        // Checked under m_writeMutex: once close() holds it, no delayed write
        // gets through afterwards.
        if (m_writesBlocked || (origin == WriteOrigin::Timer && m_closed)) {
            return false;
        }
        if (m_changeCount == m_writtenCount) {
            return true;
        }
    }
    if (!PLMMakePrivateFolder(QFileInfo(m_filePath).path())) {
        return false;
    }
    const PLMResult<PLMFileDescriptor> fileLock = lockFile(m_filePath);
    if (!fileLock) {
        return false;
    }
    std::optional<QVariantMap> merged = reloadForMerge();
    if (!merged) {
        return false;
    }
    // Taken after the reload, so that the write holds every change made so far.
    quint64 snapshotCount = 0;
    {
        std::lock_guard lock(m_mutex);
        snapshotCount = m_changeCount;
        for (auto it = m_unsavedKeys.cbegin(); it != m_unsavedKeys.cend(); ++it) {
            const auto value = m_persistent.constFind(it.key());
            if (value != m_persistent.cend()) {
                merged->insert(it.key(), *value);
            } else {
                merged->remove(it.key());
            }
        }
    }
    if (!writeFile(m_filePath, *merged)) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    // What the file holds now, with the changes made while it was written on top.
    QVariantMap current = std::move(*merged);
    for (auto it = m_unsavedKeys.begin(); it != m_unsavedKeys.end();) {
        if (it.value() <= snapshotCount) {
            it = m_unsavedKeys.erase(it);
            continue;
        }
        const auto value = m_persistent.constFind(it.key());
        if (value != m_persistent.cend()) {
            current.insert(it.key(), *value);
        } else {
            current.remove(it.key());
        }
        ++it;
    }
    m_persistent = std::move(current);
    m_writtenCount = std::max(m_writtenCount, snapshotCount);
    if (m_unsavedKeys.isEmpty()) {
        m_firstUnsavedChange.reset();
    } else {
        m_firstUnsavedChange = Clock::now();
    }
    return true;
}

void DefaultsState::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    // A delayed write running now finishes first (m_writeMutex); later ones
    // see m_closed.
    write();
}

template<typename T>
std::optional<T> typedValue(const DefaultsState &state, const QString &key,
                            std::optional<T> (*convert)(const QVariant &))
{
    QVariant stored;
    QVariant registered;
    {
        std::lock_guard lock(state.m_mutex);
        stored = state.m_persistent.value(key);
        registered = state.m_registered.value(key);
    }
    if (auto value = convert(stored)) {
        return value;
    }
    return convert(registered);
}

} // namespace

struct PLMUserDefaults::Private {
    QString filePath;
    std::shared_ptr<DefaultsState> state;
};

PLMUserDefaults &PLMUserDefaults::standardUserDefaults()
{
    static PLMUserDefaults defaults(PLMUserDefaultsFilePath());
    return defaults;
}

PLMUserDefaults::PLMUserDefaults(QString filePath) : d(std::make_unique<Private>())
{
    d->filePath = std::move(filePath);
    d->state = std::make_shared<DefaultsState>(d->filePath);
    d->state->load();
}

PLMUserDefaults::~PLMUserDefaults()
{
    d->state->close();
}

const QString &PLMUserDefaults::filePath() const
{
    return d->filePath;
}

void PLMUserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(d->state->m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        const std::optional<QVariant> stored = PLMPropertyListValue(it.value());
        d->state->m_registered.insert(it.key(), stored ? *stored : it.value());
    }
}

QVariantMap PLMUserDefaults::registeredDefaults() const
{
    std::lock_guard lock(d->state->m_mutex);
    return d->state->m_registered;
}

QVariant PLMUserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(d->state->m_mutex);
    const auto stored = d->state->m_persistent.constFind(key);
    return stored != d->state->m_persistent.cend() ? *stored : d->state->m_registered.value(key);
}

bool PLMUserDefaults::hasStoredValue(const QString &key) const
{
    std::lock_guard lock(d->state->m_mutex);
    return d->state->m_persistent.contains(key);
}

QString PLMUserDefaults::stringForKey(const QString &key) const
{
    return typedValue(*d->state, key, &stringValue).value_or(QString());
}

QVariantList PLMUserDefaults::arrayForKey(const QString &key) const
{
    return typedValue(*d->state, key, &arrayValue).value_or(QVariantList());
}

QStringList PLMUserDefaults::stringArrayForKey(const QString &key) const
{
    return typedValue(*d->state, key, &stringArrayValue).value_or(QStringList());
}

QVariantMap PLMUserDefaults::dictionaryForKey(const QString &key) const
{
    return typedValue(*d->state, key, &dictionaryValue).value_or(QVariantMap());
}

QByteArray PLMUserDefaults::dataForKey(const QString &key) const
{
    return typedValue(*d->state, key, &dataValue).value_or(QByteArray());
}

std::optional<QDateTime> PLMUserDefaults::dateForKey(const QString &key) const
{
    return typedValue(*d->state, key, &dateValue);
}

bool PLMUserDefaults::boolForKey(const QString &key) const
{
    return typedValue(*d->state, key, &boolValue).value_or(false);
}

qint64 PLMUserDefaults::integerForKey(const QString &key) const
{
    return typedValue(*d->state, key, &integerValue).value_or(0);
}

double PLMUserDefaults::doubleForKey(const QString &key) const
{
    return typedValue(*d->state, key, &doubleValue).value_or(0.0);
}

bool PLMUserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return true;
    }
    std::optional<QVariant> stored = PLMPropertyListValue(value);
    // Keys must survive the C strings of the property-list library.
    if (!stored || key.contains(QChar(u'\0'))) {
        return false;
    }
    std::lock_guard lock(d->state->m_mutex);
    d->state->m_persistent.insert(key, std::move(*stored));
    d->state->noteChange(key);
    return true;
}

void PLMUserDefaults::removeObjectForKey(const QString &key)
{
    std::lock_guard lock(d->state->m_mutex);
    if (d->state->m_persistent.remove(key) > 0) {
        d->state->noteChange(key);
    }
}

bool PLMUserDefaults::synchronize()
{
    return d->state->write();
}

QVariantMap PLMUserDefaults::persistentDomain() const
{
    std::lock_guard lock(d->state->m_mutex);
    return d->state->m_persistent;
}

std::optional<PLMUserDefaultsLoadProblem> PLMUserDefaults::takeLoadProblem()
{
    std::lock_guard lock(d->state->m_mutex);
    return std::exchange(d->state->m_loadProblem, std::nullopt);
}

std::optional<double> PLMStoredNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        if (const double number = value.toDouble(); std::isfinite(number)) {
            return number;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<qint64> PLMStoredInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Float:
    case QMetaType::Double: {
        const std::optional<double> number = PLMStoredNumber(value);
        // 2^63 itself is out of range; -2^63 is not.
        if (!number || std::trunc(*number) != *number || *number < -9223372036854775808.0
            || *number >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<qint64>(*number);
    }
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(value.toULongLong());
    default:
        // Through the double reader only to decide whether it is a number:
        // large integers keep every digit.
        return PLMStoredNumber(value) ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
    }
}

std::chrono::milliseconds PLMUserDefaultsWriteDelay()
{
    return writeDelay.value();
}

void PLMSetUserDefaultsWriteDelayForTesting(std::optional<std::chrono::milliseconds> delay)
{
    writeDelay.setForTesting(delay);
}

std::chrono::milliseconds PLMUserDefaultsMaximumWriteDelay()
{
    return maximumWriteDelay.value();
}

void PLMSetUserDefaultsMaximumWriteDelayForTesting(std::optional<std::chrono::milliseconds> delay)
{
    maximumWriteDelay.setForTesting(delay);
}
