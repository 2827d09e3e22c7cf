// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QtGlobal>

#include <utility>
#include <variant>

// A value or the error that kept it from being made. PLMResult<void> is
// success or an error. Results must be looked at: ignoring one is a warning,
// and warnings fail the build.
template<typename T>
class [[nodiscard]] PLMResult
{
public:
    PLMResult(T value) : m_content(std::in_place_index<0>, std::move(value)) { }
    PLMResult(PLMErrorValue error) : m_content(std::in_place_index<1>, std::move(error)) { }

    bool ok() const { return m_content.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<0>(m_content); }
    T &value() & { return std::get<0>(m_content); }
    T &&value() && { return std::get<0>(std::move(m_content)); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }
    const T &operator*() const & { return value(); }

    const PLMErrorValue &error() const { return std::get<1>(m_content); }
    PLMOptionalError optionalError() const { return ok() ? PLMOptionalError() : PLMOptionalError(error()); }

private:
    std::variant<T, PLMErrorValue> m_content;
};

template<>
class [[nodiscard]] PLMResult<void>
{
public:
    PLMResult() = default;
    PLMResult(PLMErrorValue error) : m_error(std::move(error)) { }
    static PLMResult success() { return {}; }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only for a failure. Asked of a success, a debug build stops here; a
    // release build answers with a fixed value instead of reading storage
    // that holds no error.
    const PLMErrorValue &error() const
    {
        Q_ASSERT_X(m_error.has_value(), "PLMResult<void>::error", "asked of a success");
        return m_error ? *m_error : noError();
    }
    const PLMOptionalError &optionalError() const { return m_error; }

private:
    static const PLMErrorValue &noError()
    {
        static const PLMErrorValue value(QString(), 0, QStringLiteral("The operation succeeded."));
        return value;
    }

    PLMOptionalError m_error;
};
