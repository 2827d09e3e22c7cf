// SPDX-License-Identifier: GPL-3.0-or-later
// Failed opens are reported by what went wrong, never as one bare failure.
// The built helper runs as nobody when the test runs as root, so that a file
// it may not read is one.
#include "core/PLMErrors.h"
#include "core/PLMRemoteMountHelperLocation.h"
#include "core/PLMWorkspaceOpening.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

// Items in a folder of /tmp that nobody may reach (the test's own temporary
// folder is private).
class SharedFolder
{
public:
    SharedFolder()
    {
        // mkdtemp replaces the X characters in place, so the buffer must be writable and holds the
        // real path afterwards. It creates the folder with mode 0700, hence the chmod: another
        // user has to be able to enter it. If either call fails, the root stays empty and
        // isValid() says so.
        QByteArray pattern = "/tmp/plm-open-failures-XXXXXX";
        if (::mkdtemp(pattern.data()) && ::chmod(pattern.constData(), 0755) == 0) {
            m_root = QFile::decodeName(pattern);
        }
    }
    ~SharedFolder()
    {
        // An empty root means the constructor did not succeed, and the removal must not run on an
        // empty path.
        if (!m_root.isEmpty()) {
            PLMRemoveTestTree(m_root);
        }
    }
    bool isValid() const { return !m_root.isEmpty(); }
    QString path(const QString &name) const { return m_root + u'/' + name; }
    void file(const QString &name, const QByteArray &content, mode_t mode) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // The mode is set last and by chmod: the umask would alter a mode given at creation, and a
        // file meant to be 0000 has to be open for writing first. The ASSERTs leave only this
        // helper, not the test that called it.
        ASSERT_EQ(::chmod(QFile::encodeName(path(name)).constData(), mode), 0);
    }

private:
    QString m_root;
};

class PLMWorkspaceOpeningFailures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::optional<QString> helper = PLMRemoteMountHelperExecutablePath();
        ASSERT_TRUE(helper);
        ASSERT_TRUE(m_folder.isValid());
        // Root may read a file of mode 0000, so the permission case could not fail. The wrapper
        // drops to user and group 65534, clears the extra groups and then becomes the built helper
        // through exec, with all arguments passed on unchanged. The single quotes keep a path with
        // spaces in one piece.
        if (::geteuid() == 0) {
            m_folder.file("helper-as-nobody",
                          "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups -- '"
                              + QFile::encodeName(*helper) + "' \"$@\"\n",
                          0755);
            PLMSetRemoteMountHelperPathForTesting(m_folder.path("helper-as-nobody"));
        }
    }
    // Needed after a run as root, where the wrapper was installed: its file goes away with
    // m_folder, so the override must not outlast the test.
    void TearDown() override { PLMSetRemoteMountHelperPathForTesting(std::nullopt); }

    SharedFolder m_folder;
};

PLMOptionalError run(const std::function<void(PLMWorkspaceCompletion)> &start)
{
    // The completion holds the shared state by value. If the wait gives up first, a late call
    // still writes to live memory and not to this function's ended frame.
    auto calls = std::make_shared<int>(0);
    auto error = std::make_shared<PLMOptionalError>();
    start([calls, error](PLMOptionalError e) {
        ++*calls;
        *error = std::move(e);
    });
    EXPECT_TRUE(PLMWaitFor([&] { return *calls > 0; }, 15s));
    // If no completion came, this is still empty, the same as a successful open. Both are failures
    // for the caller, which asserts that there is an error.
    return *error;
}

} // namespace

TEST_F(PLMWorkspaceOpeningFailures, EachFailureSaysWhatWentWrong)
{
    // Stays in scope for the whole loop, because the case of the file without an application
    // depends on it.
    PLMNoApplicationsEnvironment noApplications;
    m_folder.file("present.txt", "p", 0644);
    m_folder.file("unreadable.txt", "u", 0000);
    // The second argument is the link that gets created. A symbolic link may point to a name that
    // does not exist yet, so loop-a can be made before loop-b; the next line closes the circle.
    ASSERT_TRUE(QFile::link(m_folder.path("loop-b"), m_folder.path("loop-a")));
    ASSERT_TRUE(QFile::link(m_folder.path("loop-a"), m_folder.path("loop-b")));
    const QUrl present = QUrl::fromLocalFile(m_folder.path("present.txt"));
    // This file is never created; the cases below need its absence.
    const QUrl gone = QUrl::fromLocalFile(m_folder.path("gone.txt"));
    const QUrl loop = QUrl::fromLocalFile(m_folder.path("loop-a"));
    const QUrl unreadable = QUrl::fromLocalFile(m_folder.path("unreadable.txt"));
    // The actions are stored and started one at a time in the loop. They capture the URLs by
    // reference, which holds because the table does not outlive them.
    const struct {
        const char *name;
        std::function<void(PLMWorkspaceCompletion)> start;
        PLMWorkspaceErrorCode code;
        QString message;
    } cases[] = {
        {"an item that no longer exists", [&](auto done) { PLMWorkspaceOpenURLAsync(gone, done); },
         PLMWorkspaceItemNotFoundError, "“gone.txt” could not be opened because it no longer exists."},
        {"links that lead in a loop", [&](auto done) { PLMWorkspaceOpenURLAsync(loop, done); },
         PLMWorkspaceLinkLoopError, "“loop-a” could not be opened because its symbolic links lead in a loop."},
        {"an item one may not read", [&](auto done) { PLMWorkspaceOpenURLAsync(unreadable, done); },
         PLMWorkspaceNotPermittedError,
         "“unreadable.txt” could not be opened because you don’t have permission to open it."},
        {"one of several items gone outweighs a missing application",
         [&](auto done) {
             // Two failures meet here: present.txt has no application and gone.txt does not exist.
             // The missing item has to win, and with several items the message speaks of "An item"
             // and not of gone.txt.
             PLMWorkspaceOpenURLsWithDefaultApplicationsAsync({present, gone}, done);
         },
         PLMWorkspaceItemNotFoundError, "An item could not be opened because it no longer exists."},
        {"opening with an application that does not exist",
         [&](auto done) { PLMWorkspaceOpenURLsWithApplicationAsync({present}, "plm-no-such-app.desktop", done); },
         PLMWorkspaceApplicationNotFoundError, "The application “plm-no-such-app.desktop” could not be found."},
        {"launching an application that does not exist",
         [&](auto done) { PLMWorkspaceOpenApplicationAsync("plm-no-such-app", done); },
         PLMWorkspaceApplicationNotFoundError, "The application “plm-no-such-app” could not be found."},
        {"a file no application is set for still says so", [&](auto done) { PLMWorkspaceOpenURLAsync(present, done); },
         PLMWorkspaceNoApplicationError, "No application is set to open this item."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // run() waits for the completion before the next case starts, so an error cannot be
        // credited to the wrong case.
        const PLMOptionalError error = run(c.start);
        // Fatal, because the checks after it dereference the error.
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(PLMErrorDomain, c.code)) << error->code();
        // The exact wording is part of the check, including the item or application name and the
        // curly quotes.
        EXPECT_EQ(error->localizedDescription(), c.message);
    }
}
