// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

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
    const PLMErrorValue &error() const { return *m_error; }
    const PLMOptionalError &optionalError() const { return m_error; }

private:
    PLMOptionalError m_error;
};
