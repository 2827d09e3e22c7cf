// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMAppCatalog.h"

#include "platform/PLMFileReading.h"
#include "platform/PLMNameOrder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <mutex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Maps application titles and stored settings to installed desktop entries, and command names to
// executables. Titles resolve through a fixed table to desktop-file IDs, which are looked up in
// the XDG application folders; the text editor and system terminal titles instead follow the
// desktop's own defaults. Command lookup walks a directory list built from PATH, fixed tool
// folders and Node version folders, and child processes get the same list as their PATH. Nothing
// found is cached: each query reads the environment and disk again, so newly installed programs
// show up. The one mutable shared state is the search observer, guarded by a mutex.
const QString kTextEditTitle = QStringLiteral("TextEdit");
const QString kSystemTerminalTitle = QStringLiteral("Macos Terminal");

// The terminal emulators "Macos Terminal" stands for, with the program each
// runs, in the order they are tried when x-terminal-emulator names none.
struct TerminalEntry {
    // Looked up through desktopEntryPathForId, so it must be a bare file name ending in
    // ".desktop".
    const char *desktopFileId;
    // Compared whole with the file name x-terminal-emulator finally points to, and also searched
    // for as a command, so it must be the exact program name without a folder.
    const char *executable;
};
constexpr TerminalEntry kSystemTerminals[] = {
    {"org.gnome.Terminal.desktop", "gnome-terminal"},
    {"org.kde.konsole.desktop", "konsole"},
    {"xfce4-terminal.desktop", "xfce4-terminal"},
    {"mate-terminal.desktop", "mate-terminal"},
    {"lxterminal.desktop", "lxterminal"},
    {"debian-uxterm.desktop", "uxterm"},
    {"debian-xterm.desktop", "xterm"},
};

QString homePath()
{
    return QDir::homePath();
}

// Expands "~" and a leading "~/" to the home folder: mid(1) keeps the slash, so "~/.bun/bin"
// becomes "/home/u/.bun/bin". Other forms such as "~bob/bin" come back unchanged, and the search
// list then drops them because they don't start with a slash.
QString expandTilde(const QString &path)
{
    if (path == QLatin1String("~")) {
        return homePath();
    }
    if (path.startsWith(QLatin1String("~/"))) {
        return homePath() + path.mid(1);
    }
    return path;
}

// stat follows symbolic links, so a link to a directory counts as one; a missing path or a failing
// stat gives false.
bool isDirectory(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isExecutableFile(const QString &path)
{
    struct stat info = {};
    const QByteArray encoded = QFile::encodeName(path);
    // The regular-file test is needed because access() with X_OK also succeeds on directories the
    // user may enter.
    return ::stat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(encoded.constData(), X_OK) == 0;
}

// Splits a colon-separated variable, keeping absolute entries in their order. The fallback applies
// when no entry survives, not just when the variable is unset: "share:/opt/share" gives
// "/opt/share", while "share" alone gives the fallback.
QStringList xdgList(const char *variable, const QStringList &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    QStringList result;
    for (const QString &entry : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (entry.startsWith(QLatin1Char('/'))) {
            result.append(entry);
        }
    }
    return result.isEmpty() ? fallback : result;
}

// The fallback is appended straight to the home folder, so it must begin with a slash. A relative
// value in the variable is treated as if it were unset.
QString xdgHome(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return value.startsWith(QLatin1Char('/')) ? value : homePath() + fallback;
}

QString desktopIdFromExecutable(const QString &executable)
{
    for (const TerminalEntry &entry : kSystemTerminals) {
        if (executable == QLatin1String(entry.executable)) {
            return QLatin1String(entry.desktopFileId);
        }
    }
    return {};
}

std::optional<QUrl> systemTerminalURL()
{
    // Debian's alternatives name the chosen terminal; its final target is the
    // program ("gnome-terminal.wrapper" for GNOME's).
    if (const std::optional<QString> alternative = PLMExecutablePathForName(QStringLiteral("x-terminal-emulator"))) {
        // Follows the whole chain of links before taking the file name. A link ending at
        // "/usr/bin/gnome-terminal.wrapper" gives "gnome-terminal" once the suffix is removed,
        // which the table maps to "org.gnome.Terminal.desktop".
        QString target = QFileInfo(QFileInfo(*alternative).canonicalFilePath()).fileName();
        target.remove(QLatin1String(".wrapper"));
        const QString id = desktopIdFromExecutable(target);
        if (!id.isEmpty()) {
            const QString path = PLMAppCatalog::desktopEntryPathForId(id);
            if (!path.isEmpty()) {
                return QUrl::fromLocalFile(path);
            }
        }
    }
    // Reached when there is no alternative, when its target is not in the table, or when its
    // desktop entry is not installed. The first table entry with an installed desktop file wins.
    for (const TerminalEntry &entry : kSystemTerminals) {
        const QString path = PLMAppCatalog::desktopEntryPathForId(QLatin1String(entry.desktopFileId));
        if (!path.isEmpty()) {
            return QUrl::fromLocalFile(path);
        }
    }
    return std::nullopt;
}

// The names of $XDG_CURRENT_DESKTOP, lowercased, in order. A name becomes
// part of a file name, so one that could leave its folder is dropped.
QStringList currentDesktopNames()
{
    QStringList names;
    for (const QString &name : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts)) {
        if (!name.contains(u'/') && !name.contains(QChar(0)) && name != QLatin1String(".")
            && name != QLatin1String("..")) {
            names.append(name.toLower());
        }
    }
    return names;
}

// Every folder in order of importance, and in each the desktops' own lists
// ("kde-mimeapps.list") before the common one: freedesktop.org's order, the
// one GIO follows for the helper.
QStringList mimeappsListFiles()
{
    // The user's configuration folder goes first, then the system configuration folders, then the
    // application folders. defaultDesktopIdForMimeType stops at the first usable entry, so this
    // order decides whose choice wins.
    QStringList dirs{xdgHome("XDG_CONFIG_HOME", QStringLiteral("/.config"))};
    dirs += xdgList("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
    dirs += PLMAppCatalog::applicationDirectories();
    const QStringList desktops = currentDesktopNames();
    QStringList files;
    for (const QString &dir : dirs) {
        for (const QString &desktop : desktops) {
            files.append(dir + u'/' + desktop + QStringLiteral("-mimeapps.list"));
        }
        files.append(dir + QStringLiteral("/mimeapps.list"));
    }
    return files;
}

// The desktop-file IDs a mimeapps.list names under [Default Applications]
// for the type, in order.
QStringList defaultEntriesInList(const QString &file, const QString &mimeType)
{
    const PLMResult<QByteArray> content = PLMReadRegularFile(file, 1024 * 1024);
    if (!content) {
        return {};
    }
    bool inDefaults = false;
    for (const QString &rawLine : QString::fromUtf8(*content).split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other section header switches matching off again, so associations listed under
            // other groups are not taken for defaults.
            inDefaults = line == QLatin1String("[Default Applications]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Requiring the equals sign past position 0 skips lines without a key as well as lines
        // without an equals sign, where indexOf gives -1.
        if (inDefaults && equals > 0 && line.left(equals).trimmed() == mimeType) {
            QStringList ids;
            for (const QString &id : line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                ids.append(id.trimmed());
            }
            return ids;
        }
    }
    return {};
}

// Guards s_searchObserver, which may be replaced while another thread is searching.
std::mutex s_searchObserverLock;
std::function<void()> s_searchObserver;

void notifySearchObserver()
{
    // The observer is copied under the lock and run after it is released. Called with the lock
    // held, an observer that replaces itself would deadlock, since std::mutex is not recursive.
    std::function<void()> observer;
    {
        const std::lock_guard guard(s_searchObserverLock);
        observer = s_searchObserver;
    }
    if (observer) {
        observer();
    }
}

} // namespace

// The title is the lookup key and also the value kept in settings, so renaming one breaks stored
// choices. Desktop-file IDs are tried in the order listed. The two entries with an empty ID list
// are resolved by special cases in installedURLForTitle.
const QList<PLMKnownApp> &PLMAppCatalog::knownApps()
{
    static const QList<PLMKnownApp> apps = {
        {QStringLiteral("Sublime Text"),
         QStringLiteral("com.sublimetext.4"),
         {QStringLiteral("sublime_text.desktop")},
         {QStringLiteral("subl")}},
        {QStringLiteral("Visual Studio Code"),
         QStringLiteral("com.microsoft.VSCode"),
         {QStringLiteral("code.desktop"), QStringLiteral("com.visualstudio.code.desktop")},
         {QStringLiteral("code")}},
        {QStringLiteral("Cursor"),
         QStringLiteral("com.todesktop.230313mzl4w4u92"),
         {QStringLiteral("cursor.desktop")},
         {QStringLiteral("cursor")}},
        {QStringLiteral("Antigravity"),
         QStringLiteral("com.googlelabs.antigravity"),
         {QStringLiteral("antigravity.desktop")},
         {QStringLiteral("antigravity")}},
        // The desktop's default editor for plain text (see installedURLForTitle).
        {kTextEditTitle, QStringLiteral("com.apple.TextEdit"), {}, {}},
        {QStringLiteral("Google Chrome"),
         QStringLiteral("com.google.Chrome"),
         {QStringLiteral("google-chrome.desktop"), QStringLiteral("com.google.Chrome.desktop")},
         {QStringLiteral("google-chrome")}},
        {QStringLiteral("Firefox"),
         QStringLiteral("org.mozilla.firefox"),
         {QStringLiteral("firefox.desktop"), QStringLiteral("firefox-esr.desktop"),
          QStringLiteral("org.mozilla.firefox.desktop")},
         {QStringLiteral("firefox"), QStringLiteral("firefox-esr")}},
        {QStringLiteral("Safari"), QStringLiteral("com.apple.Safari"), {QStringLiteral("safari.desktop")}, {}},
        {QStringLiteral("Opera"),
         QStringLiteral("com.operasoftware.Opera"),
         {QStringLiteral("opera.desktop")},
         {QStringLiteral("opera")}},
        {QStringLiteral("Codex"), QStringLiteral("com.openai.codex"), {QStringLiteral("codex.desktop")}, {}},
        {QStringLiteral("IrfanView"),
         QStringLiteral("com.irfanview.IrfanView"),
         {QStringLiteral("irfanview.desktop")},
         {}},
        {QStringLiteral("XnViewMP"),
         QStringLiteral("com.xnview.XnViewMP"),
         {QStringLiteral("xnviewmp.desktop"), QStringLiteral("XnView.desktop")},
         {QStringLiteral("xnviewmp")}},
        {QStringLiteral("VLC"),
         QStringLiteral("org.videolan.vlc"),
         {QStringLiteral("vlc.desktop"), QStringLiteral("org.videolan.VLC.desktop")},
         {QStringLiteral("vlc")}},
        {QStringLiteral("iTerm"), QStringLiteral("com.googlecode.iterm2"), {QStringLiteral("iterm.desktop")}, {}},
        {QStringLiteral("Ghostty"),
         QStringLiteral("com.mitchellh.ghostty"),
         {QStringLiteral("com.mitchellh.ghostty.desktop")},
         {QStringLiteral("ghostty")}},
        // The desktop's default terminal emulator (see installedURLForTitle).
        {kSystemTerminalTitle, QStringLiteral("com.apple.Terminal"), {}, {QStringLiteral("x-terminal-emulator")}},
    };
    return apps;
}

// The order is both the order of the menu and the preference when two titles lead to the same
// application. The first five must stay the text editors, because editorTitles takes them by
// position.
const QStringList &PLMAppCatalog::viewerTitles()
{
    static const QStringList titles = {
        QStringLiteral("Sublime Text"),
        QStringLiteral("Visual Studio Code"),
        QStringLiteral("Cursor"),
        QStringLiteral("Antigravity"),
        kTextEditTitle,
        QStringLiteral("Google Chrome"),
        QStringLiteral("Firefox"),
        QStringLiteral("Safari"),
        QStringLiteral("Opera"),
        QStringLiteral("IrfanView"),
        QStringLiteral("XnViewMP"),
        QStringLiteral("VLC"),
    };
    return titles;
}

const QStringList &PLMAppCatalog::editorTitles()
{
    // Takes the titles from "Sublime Text" up to kTextEditTitle; a viewer inserted among them
    // would push the last one out of the editor list.
    static const QStringList titles = viewerTitles().mid(0, 5);
    return titles;
}

const QStringList &PLMAppCatalog::terminalTitles()
{
    static const QStringList titles = {QStringLiteral("iTerm"), QStringLiteral("Ghostty"), kSystemTerminalTitle};
    return titles;
}

// The fixed choices carry an empty URL, which sets them apart from the installed applications
// placed between them.
QList<PLMAppOption> PLMAppCatalog::viewerOptions()
{
    QList<PLMAppOption> options{
        {QStringLiteral("Internal"), {}}, {QStringLiteral("Quick Look"), {}}, {QStringLiteral("Default app"), {}}};
    options += installedOptionsForTitles(viewerTitles());
    options.append({QStringLiteral("Choose Other..."), {}});
    return options;
}

QList<PLMAppOption> PLMAppCatalog::editorOptions()
{
    QList<PLMAppOption> options{{internalEditorValue(), {}}};
    options += installedOptionsForTitles(editorTitles());
    options.append({QStringLiteral("Choose Other..."), {}});
    return options;
}

// Unlike the viewer and editor lists, this names every known terminal whether or not it is
// installed.
QStringList PLMAppCatalog::terminalOptions()
{
    return terminalTitles();
}

// Keeps the order of the titles and leaves out those that resolve to nothing.
QList<PLMAppOption> PLMAppCatalog::installedOptionsForTitles(const QStringList &titles)
{
    QList<PLMAppOption> options;
    QSet<QString> seen;
    for (const QString &title : titles) {
        const std::optional<QUrl> url = installedURLForTitle(title);
        // Two titles can share a desktop entry: if Sublime Text is the default for plain text,
        // kTextEditTitle resolves to the same file. The earlier title keeps it, so the application
        // is listed once.
        if (url && !seen.contains(url->path())) {
            seen.insert(url->path());
            options.append({title, *url});
        }
    }
    return options;
}

// The user's own folder comes first, so a desktop entry there hides a system one with the same ID.
QStringList PLMAppCatalog::applicationDirectories()
{
    QStringList dirs{xdgHome("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QStringLiteral("/applications")};
    for (const QString &dir :
         xdgList("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")})) {
        dirs.append(dir + QStringLiteral("/applications"));
    }
    return dirs;
}

QString PLMAppCatalog::desktopEntryPathForId(const QString &desktopFileId)
{
    // IDs can come from mimeapps.list files, so they are checked before being joined to a folder:
    // a slash could lead outside it, and a leading dot would name a hidden file. An empty ID fails
    // the suffix test.
    if (!desktopFileId.endsWith(QLatin1String(".desktop")) || desktopFileId.contains(QLatin1Char('/'))
        || desktopFileId.startsWith(QLatin1Char('.'))) {
        return {};
    }
    for (const QString &dir : applicationDirectories()) {
        const QString path = dir + QLatin1Char('/') + desktopFileId;
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return {};
}

// Goes through the lists in order of importance and returns the first ID whose desktop entry is
// installed. A default left behind by a removed application is passed over in favour of the next
// ID, or of the next file. Empty when none fits.
QString PLMAppCatalog::defaultDesktopIdForMimeType(const QString &mimeType)
{
    for (const QString &file : mimeappsListFiles()) {
        if (!QFileInfo(file).isFile()) {
            continue;
        }
        for (const QString &id : defaultEntriesInList(file, mimeType)) {
            if (!desktopEntryPathForId(id).isEmpty()) {
                return id;
            }
        }
    }
    return {};
}

// Titles must match exactly, including case. An unknown title and a known application that is not
// installed both give nullopt.
std::optional<QUrl> PLMAppCatalog::installedURLForTitle(const QString &title)
{
    for (const PLMKnownApp &app : knownApps()) {
        if (app.title != title) {
            continue;
        }
        if (title == kTextEditTitle) {
            const QString id = defaultDesktopIdForMimeType(QStringLiteral("text/plain"));
            if (!id.isEmpty()) {
                return QUrl::fromLocalFile(desktopEntryPathForId(id));
            }
            continue;
        }
        if (title == kSystemTerminalTitle) {
            if (std::optional<QUrl> url = systemTerminalURL()) {
                return url;
            }
            continue;
        }
        for (const QString &id : app.desktopFileIds) {
            const QString path = desktopEntryPathForId(id);
            if (!path.isEmpty()) {
                return QUrl::fromLocalFile(path);
            }
        }
    }
    return std::nullopt;
}

// Accepts the forms a setting may hold: an existing absolute path, a known title, or a title with
// ".app" at the end. "Firefox.app" loses its last four characters and is looked up as "Firefox". A
// path that no longer exists falls through to the title lookups, matches none, and gives nullopt.
std::optional<QUrl> PLMAppCatalog::applicationURLForStoredValue(const QString &value)
{
    if (value.startsWith(QLatin1Char('/')) && QFileInfo::exists(value)) {
        return QUrl::fromLocalFile(value);
    }
    if (std::optional<QUrl> url = installedURLForTitle(value)) {
        return url;
    }
    if (value.endsWith(QLatin1String(".app"))) {
        return installedURLForTitle(value.chopped(4));
    }
    return std::nullopt;
}

// Stores the plain path, which applicationURLForStoredValue recognises by its leading slash and
// turns back into a file URL.
QString PLMAppCatalog::storedValueForApplicationURL(const QUrl &url)
{
    return url.path();
}

// Falls back to kTextEditTitle without checking that it resolves, so a caller must still expect no
// URL for the returned value.
QString PLMAppCatalog::defaultEditorValue()
{
    return installedURLForTitle(QStringLiteral("Sublime Text")) ? QStringLiteral("Sublime Text") : kTextEditTitle;
}

QString PLMAppCatalog::internalEditorValue()
{
    return QStringLiteral("Internal Editor");
}

// True for anything but an empty value or the built-in editor. It does not check that the
// application exists; editorApplicationForStoredValue does that afterwards.
bool PLMAppCatalog::namesEditorApplication(const QString &value)
{
    return !value.isEmpty() && value != internalEditorValue();
}

std::optional<QUrl> PLMAppCatalog::editorApplicationForStoredValue(const QString &value)
{
    return namesEditorApplication(value) ? applicationURLForStoredValue(value) : std::nullopt;
}

// Gives a program to run, where systemTerminalURL gives a desktop entry. The alternative is
// returned as found, without following its links, so a wrapper behind it is still the thing that
// runs.
std::optional<QString> PLMAppCatalog::systemTerminalExecutable()
{
    if (std::optional<QString> alternative = PLMExecutablePathForName(QStringLiteral("x-terminal-emulator"))) {
        return alternative;
    }
    for (const TerminalEntry &entry : kSystemTerminals) {
        if (std::optional<QString> path = PLMExecutablePathForName(QLatin1String(entry.executable))) {
            return path;
        }
    }
    return std::nullopt;
}

// A named terminal is chosen when its desktop entry is installed, iTerm before Ghostty; otherwise
// the system terminal title is returned unchecked.
QString PLMAppCatalog::detectedDefaultTerminalValue()
{
    for (const QString &title : {QStringLiteral("iTerm"), QStringLiteral("Ghostty")}) {
        if (installedURLForTitle(title)) {
            return title;
        }
    }
    return kSystemTerminalTitle;
}

void PLMSetCommandSearchObserverForTesting(std::function<void()> observer)
{
    const std::lock_guard guard(s_searchObserverLock);
    s_searchObserver = std::move(observer);
}

// Builds the list anew at each call, notifying the observer first. Order is priority: PATH, then
// the fixed folders, then the Node versions. A directory keeps its first position, so a fixed
// folder already in PATH is not moved. PATH and fixed folders are not checked for existence; a
// missing one simply yields no match later.
QStringList PLMCommandSearchDirectories()
{
    notifySearchObserver();
    QStringList directories;
    QSet<QString> seen;
    const auto add = [&](const QString &path) {
        const QString expanded = expandTilde(path);
        // Relative entries would make the tool found depend on the folder a
        // command happens to run in.
        if (expanded.startsWith(QLatin1Char('/')) && !seen.contains(expanded)) {
            seen.insert(expanded);
            directories.append(expanded);
        }
    };
    // PATH goes first so that the user's own choice of a tool wins over the folders added below,
    // which help when the program was started with a short PATH.
    for (const QString &entry : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        add(entry);
    }
    static const char *const fixed[] = {
        "/opt/homebrew/bin",
        "/opt/homebrew/sbin",
        "/home/linuxbrew/.linuxbrew/bin",
        "/home/linuxbrew/.linuxbrew/sbin",
        "/usr/local/bin",
        "/usr/local/sbin",
        "/usr/bin",
        "/bin",
        "/usr/sbin",
        "/sbin",
        "~/.local/bin",
        "~/.bun/bin",
        "~/.cargo/bin",
        "~/.deno/bin",
        "~/.volta/bin",
        "~/.asdf/shims",
        "~/.asdf/bin",
        "~/.nix-profile/bin",
        "~/.local/share/mise/shims",
        "~/.local/share/pnpm",
    };
    for (const char *path : fixed) {
        add(QLatin1String(path));
    }
    // Each base holds one folder per installed version, and the suffix leads from there to the
    // programs: "~/.nvm/versions/node" with version "v20.1.0" gives
    // "~/.nvm/versions/node/v20.1.0/bin". A missing base lists no versions and adds nothing.
    static const std::pair<const char *, const char *> nodeVersions[] = {
        {"~/.nvm/versions/node", "bin"},
        {"~/.fnm/node-versions", "installation/bin"},
        {"~/.local/share/fnm/node-versions", "installation/bin"},
        {"~/.local/share/mise/installs/node", "bin"},
    };
    for (const auto &[base, suffix] : nodeVersions) {
        const QString baseDir = expandTilde(QLatin1String(base));
        QStringList versions = QDir(baseDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(),
                  [](const QString &a, const QString &b) { return PLMLocalizedStandardLessThan(a, b); });
        // Walked backwards, so the version the comparison ranks last is searched first.
        for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
            const QString dir = baseDir + QLatin1Char('/') + *it + QLatin1Char('/') + QLatin1String(suffix);
            if (isDirectory(dir)) {
                add(dir);
            }
        }
    }
    return directories;
}

// Starts from this process's environment and replaces PATH with the search list, so a command can
// find its helpers in the same places this code looks. The other variables are filled in just
// where they are unset or empty, leaving the user's own values alone.
QProcessEnvironment PLMCommandExecutionEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), PLMCommandSearchDirectories().join(QLatin1Char(':')));
    // May be null when the user ID has no account entry, so each use below tests it first.
    const struct passwd *account = ::getpwuid(::getuid());
    const auto fill = [&environment](const QString &name, const QString &value) {
        // An empty value is skipped too, so without an account entry USER and LOGNAME stay as they
        // were instead of being set to nothing.
        if (environment.value(name).isEmpty() && !value.isEmpty()) {
            environment.insert(name, value);
        }
    };
    fill(QStringLiteral("HOME"), homePath());
    fill(QStringLiteral("SHELL"),
         account && account->pw_shell && *account->pw_shell ? QFile::decodeName(account->pw_shell)
                                                            : QStringLiteral("/bin/sh"));
    const QString user = account && account->pw_name ? QFile::decodeName(account->pw_name) : QString();
    fill(QStringLiteral("USER"), user);
    fill(QStringLiteral("LOGNAME"), user);
    fill(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return environment;
}

// Returns the first match in search order. A name containing a slash is first tried as a path,
// with "~/" expanded; if that is not an executable file, the name is still joined to each search
// directory, so "sub/tool" can match "/usr/bin/sub/tool". An empty name is turned away before any
// search, so the observer is not notified for it.
std::optional<QString> PLMExecutablePathForName(const QString &name)
{
    if (name.isEmpty()) {
        return std::nullopt;
    }
    if (name.contains(QLatin1Char('/'))) {
        const QString expanded = expandTilde(name);
        if (isExecutableFile(expanded)) {
            return expanded;
        }
    }
    for (const QString &dir : PLMCommandSearchDirectories()) {
        const QString path = dir + QLatin1Char('/') + name;
        if (isExecutableFile(path)) {
            return path;
        }
    }
    return std::nullopt;
}
