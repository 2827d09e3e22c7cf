// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMItemURL.h"

PLMItemURL::PLMItemURL(std::shared_ptr<const PLMEntryURLSource> folder, QByteArray name, PLMLocalURLKind kind)
    : m_state(kUnmade), m_kind(kind), m_folder(std::move(folder)), m_name(std::move(name))
{
}

PLMItemURL::PLMItemURL(PLMItemURL &&other) noexcept
{
    takeFrom(other);
}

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
    m_name.clear();
    m_state.store(kMade, std::memory_order_relaxed);
    return *this;
}

PLMItemURL &PLMItemURL::operator=(QUrl &&url)
{
    m_url = std::move(url);
    m_folder.reset();
    m_name.clear();
    m_state.store(kMade, std::memory_order_relaxed);
    return *this;
}

// A value is moved only while one thread holds it, never while it is shared.
void PLMItemURL::takeFrom(PLMItemURL &other) noexcept
{
    m_url = std::move(other.m_url);
    m_kind = other.m_kind;
    m_folder = std::move(other.m_folder);
    m_name = std::move(other.m_name);
    m_state.store(other.m_state.load(std::memory_order_acquire), std::memory_order_relaxed);
    other.m_url = QUrl();
    other.m_name = QByteArray();
    other.m_state.store(kMade, std::memory_order_relaxed);
}

void PLMItemURL::make() const
{
    unsigned char state = kUnmade;
    if (m_state.compare_exchange_strong(state, kMaking, std::memory_order_acquire)) {
        m_url = m_folder->url(QByteArrayView(m_name), m_kind);
        m_state.store(kMade, std::memory_order_release);
        m_state.notify_all();
        return;
    }
    while (state != kMade) {
        m_state.wait(state, std::memory_order_acquire);
        state = m_state.load(std::memory_order_acquire);
    }
}

std::optional<QByteArray> PLMItemURL::localPathFromName() const
{
    if (!m_folder) {
        return std::nullopt;
    }
    return m_folder->pathOf(QByteArrayView(m_name));
}
