// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMItemURL.h"

#include <QVarLengthArray>

#include <new>

// Holds an entry's URL either finished or as a folder and a name from which make() builds it on
// demand. m_state moves from kUnmade through kMaking to kMade, so threads sharing a value build it
// once. The name lives in m_name or m_text, and m_nameIsText tells which of the two is alive.
PLMItemURL::PLMItemURL(std::shared_ptr<const PLMEntryURLSource> folder, QByteArray name, PLMLocalURLKind kind)
    : m_state(kUnmade), m_kind(kind), m_folder(std::move(folder)), m_name(std::move(name))
{
}

PLMItemURL::PLMItemURL(std::shared_ptr<const PLMEntryURLSource> folder, QByteArrayView name, const QString &text,
                       PLMLocalURLKind kind)
    : m_state(kUnmade), m_kind(kind), m_folder(std::move(folder))
{
    bool same = text.size() == name.size();
    const QChar *characters = text.constData();
    for (qsizetype at = 0; same && at < name.size(); ++at) {
        // Only ASCII that equals the text is kept as a QString, which shares its data; other names
        // keep their exact bytes.
        same = static_cast<unsigned char>(name[at]) < 0x80 && characters[at].unicode() == char16_t(name[at]);
    }
    if (same) {
        // One member must be destroyed before the other is built in place, and the flag changed
        // with them, since forgetName() relies on it.
        m_name.~QByteArray();
        new (&m_text) QString(text);
        m_nameIsText = true;
    } else {
        m_name = name.toByteArray();
    }
}

PLMItemURL::PLMItemURL(PLMItemURL &&other) noexcept
{
    takeFrom(other);
}

PLMItemURL::~PLMItemURL()
{
    // Leaves m_name alive whichever member was in use, so one explicit destructor call is right.
    forgetName();
    m_name.~QByteArray();
}

// Leaves the name empty, in m_name.
void PLMItemURL::forgetName() noexcept
{
    if (m_nameIsText) {
        m_text.~QString();
        new (&m_name) QByteArray();
        m_nameIsText = false;
    } else {
        m_name = QByteArray();
    }
}

// The view may point into a buffer local to this call, so `use` must not keep it. Narrowing loses
// nothing, as m_text is ASCII only.
template<typename Use>
auto PLMItemURL::withName(Use &&use) const
{
    if (!m_nameIsText) {
        return use(QByteArrayView(m_name));
    }
    QVarLengthArray<char, 256> bytes(m_text.size());
    const QChar *characters = m_text.constData();
    for (qsizetype at = 0; at < m_text.size(); ++at) {
        bytes[at] = char(characters[at].unicode());
    }
    return use(QByteArrayView(bytes.constData(), bytes.size()));
}

// A copy takes the finished URL without folder and name, so its localPathFromName() gives nullopt.
PLMItemURL &PLMItemURL::operator=(const PLMItemURL &other)
{
    if (this != &other) {
        *this = other.url();
    }
    return *this;
}

PLMItemURL &PLMItemURL::operator=(PLMItemURL &&other) noexcept
{
    if (this != &other) {
        takeFrom(other);
    }
    return *this;
}

PLMItemURL &PLMItemURL::operator=(const QUrl &url)
{
    m_url = url;
    m_folder.reset();
    forgetName();
    m_state.store(kMade, std::memory_order_relaxed);
    return *this;
}

PLMItemURL &PLMItemURL::operator=(QUrl &&url)
{
    m_url = std::move(url);
    m_folder.reset();
    forgetName();
    m_state.store(kMade, std::memory_order_relaxed);
    return *this;
}

// A value is moved only while one thread holds it, never while it is shared.
void PLMItemURL::takeFrom(PLMItemURL &other) noexcept
{
    m_url = std::move(other.m_url);
    m_kind = other.m_kind;
    m_folder = std::move(other.m_folder);
    // Brings m_name back to life first, so that destroying it below is valid.
    forgetName();
    if (other.m_nameIsText) {
        m_name.~QByteArray();
        new (&m_text) QString(std::move(other.m_text));
        m_nameIsText = true;
    } else {
        m_name = std::move(other.m_name);
    }
    m_state.store(other.m_state.load(std::memory_order_acquire), std::memory_order_relaxed);
    other.m_url = QUrl();
    other.forgetName();
    // The source becomes a finished empty URL; left unmade, it would make make() use a folder it
    // no longer has.
    other.m_state.store(kMade, std::memory_order_relaxed);
}

void PLMItemURL::make() const
{
    unsigned char state = kUnmade;
    if (m_state.compare_exchange_strong(state, kMaking, std::memory_order_acquire)) {
        m_url = withName([this](QByteArrayView name) { return m_folder->url(name, m_kind); });
        m_state.store(kMade, std::memory_order_release);
        m_state.notify_all();
        return;
    }
    // A failed exchange has put the current state into `state`: kMade skips the loop, kMaking
    // waits for the thread that is building.
    while (state != kMade) {
        m_state.wait(state, std::memory_order_acquire);
        state = m_state.load(std::memory_order_acquire);
    }
}

std::optional<QByteArray> PLMItemURL::localPathFromName() const
{
    // Works before and after make(), which leaves folder and name in place; assigning a QUrl drops
    // them.
    if (!m_folder) {
        return std::nullopt;
    }
    return withName([this](QByteArrayView name) { return m_folder->pathOf(name); });
}
