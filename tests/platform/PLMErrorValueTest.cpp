// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMErrorValue.h"
#include "platform/PLMResult.h"

#include <gtest/gtest.h>

#include <cerrno>

// Checks how errors are built and how results carry them. An error pairs a domain with a code and
// may hold a message, a file path and the error beneath it; those built from an errno either keep
// it as a POSIX code or translate it to a file code with the POSIX error kept underneath. A result
// holds either a value or such an error, so callers ask which it is before reading.
TEST(PLMErrorValue, DescriptionIsTheMessageEvenWhenEmpty)
{
    EXPECT_EQ(PLMErrorValue(QStringLiteral("d"), 1, QStringLiteral("Broken")).localizedDescription(),
              QStringLiteral("Broken"));
    const PLMErrorValue empty(QStringLiteral("d"), 1, QString());
    EXPECT_TRUE(empty.hasLocalizedDescription());
    EXPECT_EQ(empty.localizedDescription(), QString());
    // With no message argument at all, the error reports having none but still produces some text
    // to show.
    const PLMErrorValue none(QStringLiteral("d"), 7);
    EXPECT_FALSE(none.hasLocalizedDescription());
    EXPECT_FALSE(none.localizedDescription().isEmpty());
}

TEST(PLMErrorValue, FileErrnoMapsToTheFileCodes)
{
    struct Case {
        int errorNumber;
        PLMFileAccess access;
        const char *domain;
        qint64 code;
    };
    // The same errno can give different codes: ENOENT depends on whether the file was being read
    // or written. EIO has no file code in this table's expectations and stays in the POSIX domain.
    const Case cases[] = {
        {ENOENT, PLMFileAccess::Write, PLMCocoaErrorDomain, PLMFileNoSuchFileError},
        {ENOENT, PLMFileAccess::Read, PLMCocoaErrorDomain, PLMFileReadNoSuchFileError},
        {EEXIST, PLMFileAccess::Write, PLMCocoaErrorDomain, PLMFileWriteFileExistsError},
        {EACCES, PLMFileAccess::Read, PLMCocoaErrorDomain, PLMFileReadNoPermissionError},
        {EPERM, PLMFileAccess::Write, PLMCocoaErrorDomain, PLMFileWriteNoPermissionError},
        {ENOSPC, PLMFileAccess::Write, PLMCocoaErrorDomain, PLMFileWriteOutOfSpaceError},
        {EROFS, PLMFileAccess::Write, PLMCocoaErrorDomain, PLMFileWriteVolumeReadOnlyError},
        {EIO, PLMFileAccess::Read, PLMPOSIXErrorDomain, EIO},
    };
    for (const Case &c : cases) {
        const PLMErrorValue error
            = PLMErrorValue::fromFileErrno(c.errorNumber, QStringLiteral("/x/y/name.txt"), c.access);
        EXPECT_TRUE(error.is(c.domain, c.code))
            << c.errorNumber << " gave " << qPrintable(error.domain()) << " " << error.code();
        EXPECT_EQ(error.filePath(), QStringLiteral("/x/y/name.txt"));
        // The EIO row skips this block, as its error already is the POSIX one.
        if (error.domain() == QLatin1String(PLMCocoaErrorDomain)) {
            // Stops the test before the next line would dereference a null pointer.
            ASSERT_NE(error.underlyingError(), nullptr);
            EXPECT_TRUE(error.underlyingError()->is(PLMPOSIXErrorDomain, c.errorNumber));
            EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("name.txt")));
        }
    }
}

TEST(PLMErrorValue, ErrnoUsesTheSystemText)
{
    const PLMErrorValue error = PLMErrorValue::fromErrno(ENOENT);
    EXPECT_TRUE(error.is(PLMPOSIXErrorDomain, ENOENT));
    EXPECT_EQ(error.localizedDescription(), PLMSystemErrorText(ENOENT));
    // A message passed by the caller replaces the system's text.
    EXPECT_EQ(PLMErrorValue::fromErrno(EIO, QStringLiteral("Copy failed")).localizedDescription(),
              QStringLiteral("Copy failed"));
}

TEST(PLMResult, HoldsAValueOrAnError)
{
    PLMResult<int> good(5);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), 5);
    EXPECT_FALSE(good.optionalError().has_value());

    PLMResult<int> bad(PLMErrorValue::fromErrno(EIO));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code(), EIO);

    // With no value to hold, a default-constructed result means success.
    PLMResult<void> done;
    EXPECT_TRUE(done.ok());
    PLMResult<void> failed(PLMErrorValue::fromErrno(EIO));
    EXPECT_FALSE(failed.ok());
}

// The error of a success holds nothing to read: a debug build stops there
// rather than hand back whatever the storage held.
TEST(PLMResult, ErrorOfASuccessStopsADebugBuild)
{
    const PLMResult<void> done;
    // GoogleTest runs the statement in a child process and looks for this text in its error
    // output; with NDEBUG defined, it runs the statement in place and expects no death.
    EXPECT_DEBUG_DEATH((void)done.error(), "asked of a success");
}
