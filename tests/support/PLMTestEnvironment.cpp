// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestEnvironment.h"

#include "tests/support/PLMTestTree.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace {

// Moves the process into a temporary home and lets tests override environment variables for a
// scope. g_home holds the home's path from setUp() to tearDown() and is empty otherwise, which
// makes a repeated call of either one harmless. PLMScopedEnvironment saves old values and restores
// them on destruction; PLMNoApplicationsEnvironment uses it to point the XDG data and config
// variables at folders in a tree it owns.
QString g_home;

void setFolderVariable(const char *variable, const QString &path)
{
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
    qputenv(variable, QFile::encodeName(path));
}

} // namespace

void PLMTestEnvironment::setUp()
{
    if (!g_home.isEmpty()) {
        return;
    }
    // Read before TMPDIR itself is redirected into the new home further down.
    const QByteArray base = qgetenv("TMPDIR");
    QByteArray pattern = (base.isEmpty() ? QByteArray("/tmp") : base) + "/pelmar-test-XXXXXX";
    // mkdtemp() replaces the six X's in place, so `pattern` holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) {
        std::perror("cannot make the temporary test home");
        std::abort();
    }
    g_home = QFile::decodeName(pattern);
    qputenv("HOME", pattern);
    setFolderVariable("XDG_CONFIG_HOME", g_home + QStringLiteral("/.config"));
    setFolderVariable("XDG_DATA_HOME", g_home + QStringLiteral("/.local/share"));
    setFolderVariable("XDG_CACHE_HOME", g_home + QStringLiteral("/.cache"));
    setFolderVariable("XDG_STATE_HOME", g_home + QStringLiteral("/.local/state"));
    setFolderVariable("XDG_RUNTIME_DIR", g_home + QStringLiteral("/run"));
    setFolderVariable("TMPDIR", g_home + QStringLiteral("/tmp"));
    qunsetenv("XDG_CONFIG_DIRS");
    qunsetenv("XDG_DATA_DIRS");
    // Registered before any function-local static exists, so it runs after
    // their destructors, which may still write (the user defaults do).
    std::atexit(&PLMTestEnvironment::tearDown);
}

void PLMTestEnvironment::tearDown()
{
    if (g_home.isEmpty() || qEnvironmentVariableIsSet("PELMAR_KEEP_TEST_HOME")) {
        return;
    }
    PLMRemoveTestTree(g_home);
    g_home.clear();
}

QString PLMTestEnvironment::home()
{
    return g_home;
}

PLMScopedEnvironment::PLMScopedEnvironment(
    std::initializer_list<std::pair<const char *, std::optional<QByteArray>>> variables)
{
    for (const auto &[name, value] : variables) {
        // Unset and set-but-empty are kept apart: the first is saved as no value and unset again
        // later, the second is restored as an empty string.
        m_saved.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
}

PLMScopedEnvironment::~PLMScopedEnvironment()
{
    // Backwards, so that a name given twice ends at its original value: with A=1 and the list A=2,
    // A=3 the saved values are 1 and 2, and restoring 2 and then 1 leaves A=1.
    for (auto saved = m_saved.rbegin(); saved != m_saved.rend(); ++saved) {
        if (saved->value) {
            qputenv(saved->name, *saved->value);
        } else {
            qunsetenv(saved->name);
        }
    }
}

PLMNoApplicationsEnvironment::PLMNoApplicationsEnvironment() : m_tree(std::make_unique<PLMTestTree>())
{
    m_tree->folder(QStringLiteral("data")).folder(QStringLiteral("config"));
    m_tree->folder(QStringLiteral("data-dirs")).folder(QStringLiteral("config-dirs"));
    const auto folder = [this](const char *name) { return QFile::encodeName(m_tree->path(QLatin1String(name))); };
    m_environment = std::make_unique<PLMScopedEnvironment>(
        std::initializer_list<std::pair<const char *, std::optional<QByteArray>>>{
            {"XDG_DATA_HOME", folder("data")},
            {"XDG_CONFIG_HOME", folder("config")},
            {"XDG_DATA_DIRS", folder("data-dirs")},
            {"XDG_CONFIG_DIRS", folder("config-dirs")},
        });
}

// Members go in reverse order, so the old variables are back before the tree is destroyed. Defined
// here because the header only forward-declares PLMTestTree.
PLMNoApplicationsEnvironment::~PLMNoApplicationsEnvironment() = default;
