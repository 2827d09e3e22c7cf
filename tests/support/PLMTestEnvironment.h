// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Every test binary runs in a fresh temporary home: HOME, the XDG folders and
// the runtime folder point into a new temporary folder, so that no test reads
// or writes the user's settings, Trash or keyring. The folder is removed when
// the binary ends.
class PLMTestEnvironment
{
public:
    // Makes the home and sets the variables; call before anything reads them.
    // The home is removed at exit.
    static void setUp();
    static void tearDown();

    // The temporary home.
    static QString home();
};

// Sets environment variables (or unsets those given no value) for one scope,
// then puts the old values back. Programs started meanwhile inherit them.
class PLMScopedEnvironment
{
public:
    PLMScopedEnvironment(std::initializer_list<std::pair<const char *, std::optional<QByteArray>>> variables);
    ~PLMScopedEnvironment();
    PLMScopedEnvironment(const PLMScopedEnvironment &) = delete;
    PLMScopedEnvironment &operator=(const PLMScopedEnvironment &) = delete;

private:
    struct Saved {
        const char *name;
        std::optional<QByteArray> value;
    };
    std::vector<Saved> m_saved;
};

class PLMTestTree;

// For one scope, the XDG data and config folders (home and system ones) are
// new empty folders: no desktop entry, mimeapps.list or MIME database is
// found, so no file has a default application.
class PLMNoApplicationsEnvironment
{
public:
    PLMNoApplicationsEnvironment();
    ~PLMNoApplicationsEnvironment();

private:
    std::unique_ptr<PLMTestTree> m_tree;
    std::unique_ptr<PLMScopedEnvironment> m_environment;
};
