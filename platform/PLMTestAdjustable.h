// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <optional>

// A fixed delay, limit or factor of the program that a test may change, so
// that it need not wait out the real one: reads and the test's change are
// atomic, from any thread; std::nullopt restores the program's value. Made
// at compile time, so it is ready before any other static starts work.
template<typename T>
class PLMTestAdjustable
{
public:
    constexpr explicit PLMTestAdjustable(T value) : m_default(value), m_value(value) { }

    T value() const { return m_value.load(); }
    void setForTesting(std::optional<T> value) { m_value.store(value.value_or(m_default)); }

private:
    const T m_default;
    std::atomic<T> m_value;
};
