// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <unistd.h>

#include <utility>

// Owns one open file descriptor and closes it when destroyed.
class PLMFileDescriptor
{
public:
    PLMFileDescriptor() = default;
    explicit PLMFileDescriptor(int fd) : m_fd(fd) { }
    ~PLMFileDescriptor() { reset(); }
    PLMFileDescriptor(PLMFileDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    PLMFileDescriptor &operator=(PLMFileDescriptor &&other) noexcept
    {
        if (this != &other) {
            // Closes the descriptor held so far and leaves `other` with -1, so a descriptor keeps
            // a single owner.
            reset(std::exchange(other.m_fd, -1));
        }
        return *this;
    }
    PLMFileDescriptor(const PLMFileDescriptor &) = delete;
    PLMFileDescriptor &operator=(const PLMFileDescriptor &) = delete;

    int get() const { return m_fd; }
    // Zero is a valid descriptor; -1 stands for none.
    bool isValid() const { return m_fd >= 0; }
    // Hands the descriptor over unclosed; closing it is now up to the caller.
    int release() { return std::exchange(m_fd, -1); }
    // `fd` must not be the descriptor already held, which would be closed and then kept.
    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};
