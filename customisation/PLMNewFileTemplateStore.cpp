// SPDX-License-Identifier: GPL-3.0-or-later
#include "customisation/PLMNewFileTemplateStore.h"

#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "platform/PLMNotificationCenter.h"

#include <QUuid>
#include <QVariantMap>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace {

// Keeps the built-in and the user's new-file templates and turns a template into a file name and a
// content. The user's list is read from the settings once; saveTemplate and
// removeTemplateWithIdentifier change it in memory and then call persist, which writes it whole
// and posts the notice. File names and contents share replaceTokens but fill the same four tokens
// with different values. A pattern is meant to be expanded before fileNameValidationError sees it,
// because that check refuses any token braces still there.
const char *const kTokenName = "{{name}}";
const char *const kTokenDate = "{{date}}";
const char *const kTokenTime = "{{time}}";
const char *const kTokenYear = "{{year}}";

// Puts a fixed identifier over the random one from the struct's defaults, so a built-in can be
// found again in a later run. The shortcut stays empty, which shortcutConflictForTemplate relies
// on, and the three places to show it stay switched on.
PLMNewFileTemplate builtIn(const char *identifier, const char *name, const char *fileName, const char *content,
                           const char *symbol)
{
    PLMNewFileTemplate entry;
    entry.identifier = QString::fromUtf8(identifier);
    entry.name = QString::fromUtf8(name);
    entry.suggestedFileName = QString::fromUtf8(fileName);
    entry.content = QString::fromUtf8(content);
    entry.symbolName = QString::fromUtf8(symbol);
    entry.builtIn = true;
    return entry;
}

QList<PLMNewFileTemplate> makeBuiltIns()
{
    return {
        builtIn("builtin.text", "Plain Text", "new-file.txt", "", "doc.text"),
        builtIn("builtin.markdown", "Markdown", "README.md", "# {{name}}\n\nCreated {{date}}.\n", "text.document"),
        builtIn("builtin.json", "JSON", "data.json", "{\n  \"name\": \"{{name}}\",\n  \"created\": \"{{date}}\"\n}\n",
                "curlybraces"),
        builtIn("builtin.shell", "Shell Script", "script.sh", "#!/usr/bin/env bash\n\nset -euo pipefail\n\n",
                "terminal"),
        builtIn("builtin.html", "HTML Document", "index.html",
                "<!doctype html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n  <meta name=\"viewport\" "
                "content=\"width=device-width, initial-scale=1\">\n  <title>{{name}}</title>\n</head>\n<body>\n\n"
                "</body>\n</html>\n",
                "chevron.left.forwardslash.chevron.right"),
        builtIn("builtin.config", "Configuration", "app.conf", "# {{name}}\n# Created {{date}} {{time}}\n\n",
                "gearshape.2"),
        builtIn("builtin.project-notes", "Project Notes", "PROJECT-NOTES.md",
                "# {{name}}\n\n## Goal\n\n\n## Current status\n\n- \n\n## Next actions\n\n- [ ] \n\n## Decisions\n\n- "
                "{{date}} — \n",
                "checklist"),
    };
}

QString textOr(const QVariantMap &map, const char *key, const QString &fallback)
{
    const QVariant value = map.value(QLatin1String(key));
    // Only a real string counts: a stored number is not converted but gives the fallback. A stored
    // empty string is returned as it is, so callers that need text must still check for it.
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

// A stored switch: a boolean or a number; anything else counts as missing.
bool switchOr(const QVariantMap &map, const char *key)
{
    const QVariant value = map.value(QLatin1String(key));
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toBool();
    default:
        // A missing key ends here too, as an invalid variant has none of the types above. A record
        // stored without the switch is therefore offered everywhere.
        return true;
    }
}

QString fromICU(const icu::UnicodeString &text)
{
    // Both libraries hold UTF-16, so the units are copied as they are. The length is passed
    // because ICU's buffer need not end in a zero.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The locale's own medium date or short time, as ICU has it (Qt has no
// medium style); the moment in local time.
QString icuFormatted(const QLocale &locale, const QDateTime &now, bool date)
{
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    const std::unique_ptr<icu::DateFormat> format(
        date ? icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale)
             : icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale));
    // The ICU factories give null when they cannot make a format; Qt's short style then stands in,
    // for the date as well.
    if (!format) {
        return date ? locale.toString(now.date(), QLocale::ShortFormat)
                    : locale.toString(now.time(), QLocale::ShortFormat);
    }
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch, the same unit as Qt's; the formatter applies the
    // time zone.
    format->format(UDate(now.toMSecsSinceEpoch()), text);
    return fromICU(text);
}

// Every token replaced in one pass over the text: a value that holds a
// token's text is not expanded again.
QString replaceTokens(const QString &text, const QMap<QString, QString> &values)
{
    QString result;
    result.reserve(text.size());
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype open = text.indexOf(QLatin1String("{{"), position);
        if (open < 0) {
            break;
        }
        result.append(QStringView(text).mid(position, open - position));
        bool replaced = false;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // The order of the tokens does not matter: each key ends in its closing braces, so
            // none is the beginning of another.
            if (QStringView(text).mid(open).startsWith(it.key())) {
                result.append(it.value());
                position = open + it.key().size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // Copies just one brace and looks again from the next character, so a token right
            // behind a stray brace is still found. With the name "Notes", "{{{name}}" fails at 0,
            // matches at 1 and gives "{Notes". An unknown token stays in the text unchanged.
            result.append(text.at(open));
            position = open + 1;
        }
    }
    // Adds what follows the last token, or the whole text when it held none.
    result.append(QStringView(text).mid(position));
    return result;
}

} // namespace

QString PLMNewFileTemplateIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

PLMNewFileTemplateStore &PLMNewFileTemplateStore::sharedStore()
{
    static PLMNewFileTemplateStore store;
    return store;
}

PLMNewFileTemplateStore::PLMNewFileTemplateStore() : m_builtIns(makeBuiltIns())
{
    load();
}

void PLMNewFileTemplateStore::load()
{
    // Cleared first, because reloadForTesting calls this on a filled store and the entries would
    // otherwise double.
    m_customTemplates.clear();
    const QVariantList stored
        = PLMSettingsStore::sharedStore().arrayForKey(QLatin1String(PLMSettingNewFileTemplatesCustom));
    for (const QVariant &element : stored) {
        if (element.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap map = element.toMap();
        PLMNewFileTemplate entry;
        entry.name = textOr(map, "name", {});
        entry.suggestedFileName = textOr(map, "fileName", {});
        // The same rule as in saveTemplate. A record skipped here is not in memory, so the next
        // persist writes the list without it.
        if (entry.name.isEmpty() || entry.suggestedFileName.isEmpty()) {
            continue;
        }
        const QString identifier = textOr(map, "id", {});
        // Without a stored identifier the entry keeps the new UUID from its default, which differs
        // at each load until a persist writes it down.
        if (!identifier.isEmpty()) {
            entry.identifier = identifier;
        }
        entry.content = textOr(map, "content", {});
        entry.symbolName = textOr(map, "symbol", QStringLiteral("doc.text"));
        entry.shortcut = textOr(map, "shortcut", {});
        entry.showsInPalette = switchOr(map, "palette");
        entry.showsInFileMenu = switchOr(map, "fileMenu");
        entry.showsInContextMenu = switchOr(map, "contextMenu");
        m_customTemplates.append(entry);
    }
}

void PLMNewFileTemplateStore::persist()
{
    // The keys must stay the same as those load reads. The built-in flag is not stored:
    // saveTemplate lets no built-in into this list, and load leaves the flag at its default of
    // false.
    QVariantList stored;
    for (const PLMNewFileTemplate &entry : m_customTemplates) {
        stored.append(QVariantMap{
            {QStringLiteral("id"), entry.identifier},
            {QStringLiteral("name"), entry.name},
            {QStringLiteral("fileName"), entry.suggestedFileName},
            {QStringLiteral("content"), entry.content},
            {QStringLiteral("symbol"), entry.symbolName.isEmpty() ? QStringLiteral("doc.text") : entry.symbolName},
            {QStringLiteral("shortcut"), entry.shortcut},
            {QStringLiteral("palette"), entry.showsInPalette},
            {QStringLiteral("fileMenu"), entry.showsInFileMenu},
            {QStringLiteral("contextMenu"), entry.showsInContextMenu},
        });
    }
    // The list is the store's own: no settings change notice.
    PLMSettingsStore::sharedStore().setLayoutValue(stored, QLatin1String(PLMSettingNewFileTemplatesCustom));
    // Posted after the write, so an observer that asks the store already gets the changed list.
    PLMNotificationCenter::defaultCenter().post(QLatin1String(PLMNewFileTemplatesDidChangeNotification), this);
}

QList<PLMNewFileTemplate> PLMNewFileTemplateStore::templates() const
{
    // Only the reading side honours the replacement: saving, removing and the conflict check keep
    // working on m_customTemplates.
    if (m_replaced) {
        return *m_replaced;
    }
    return m_builtIns + m_customTemplates;
}

std::optional<PLMNewFileTemplate> PLMNewFileTemplateStore::templateWithIdentifier(const QString &identifier) const
{
    // Built-ins come first in the list, so one of them wins over a user's template with the same
    // identifier. The caller gets a copy; changing it has no effect until it goes through
    // saveTemplate.
    for (const PLMNewFileTemplate &entry : templates()) {
        if (entry.identifier == identifier) {
            return entry;
        }
    }
    return std::nullopt;
}

void PLMNewFileTemplateStore::saveTemplate(const PLMNewFileTemplate &entry)
{
    // To change a built-in, a caller passes a copy with the flag cleared and an identifier of its
    // own.
    if (entry.builtIn || entry.name.isEmpty() || entry.suggestedFileName.isEmpty()) {
        return;
    }
    const auto same = [&entry](const PLMNewFileTemplate &stored) { return stored.identifier == entry.identifier; };
    const auto found = std::find_if(m_customTemplates.begin(), m_customTemplates.end(), same);
    // Replacing in place keeps the template's position, and with it the order that templates()
    // reports and persist stores.
    if (found != m_customTemplates.end()) {
        *found = entry;
    } else {
        m_customTemplates.append(entry);
    }
    persist();
}

void PLMNewFileTemplateStore::removeTemplateWithIdentifier(const QString &identifier)
{
    // Looks at the user's templates only, so the identifier of a built-in, or an unknown one,
    // changes nothing and posts nothing.
    for (qsizetype i = 0; i < m_customTemplates.size(); ++i) {
        if (m_customTemplates.at(i).identifier == identifier) {
            m_customTemplates.removeAt(i);
            persist();
            return;
        }
    }
}

// Checks the commands first, then the quick actions, then the other templates, and reports only
// the first clash. Both sides are trimmed and brought to the canonical form before they are
// compared. An empty shortcut never conflicts.
std::optional<QString> PLMNewFileTemplateStore::shortcutConflictForTemplate(const PLMNewFileTemplate &entry,
                                                                            const QStringList &reserved) const
{
    const QString shortcut = entry.shortcut.trimmed();
    if (shortcut.isEmpty()) {
        return std::nullopt;
    }
    // One key however its modifiers are ordered ("Shift+Cmd+N", "Cmd+Shift+N").
    const auto same = [key = PLMKeymap::canonicalShortcutString(shortcut)](const QString &other) {
        return PLMKeymap::canonicalShortcutString(other.trimmed()).compare(key, Qt::CaseInsensitive) == 0;
    };
    if (std::any_of(reserved.begin(), reserved.end(), same)) {
        return QStringLiteral("That shortcut is already assigned to a Pelmar command.");
    }
    // A key that runs a quick action would never reach the template.
    for (const PLMQuickAction &action : PLMQuickActionStore::sharedStore().actions()) {
        if (!action.shortcut.trimmed().isEmpty() && same(action.shortcut)) {
            return QStringLiteral("That shortcut is already assigned to the quick action “%1”.").arg(action.name);
        }
    }
    // Searching the user's list is enough, as the built-ins have no shortcuts. The template itself
    // is skipped by its identifier, so saving it again with an unchanged shortcut is no conflict.
    for (const PLMNewFileTemplate &other : m_customTemplates) {
        if (other.identifier == entry.identifier || other.shortcut.isEmpty()) {
            continue;
        }
        if (same(other.shortcut)) {
            return QStringLiteral("That shortcut is already assigned to “%1”.").arg(other.name);
        }
    }
    return std::nullopt;
}

QMap<QString, QString> PLMNewFileTemplateStore::fileNameTokensForTemplate(const PLMNewFileTemplate &entry,
                                                                          const QDateTime &now)
{
    // Fixed formats whatever the user's locale: names must not change with it.
    const QLocale posix = QLocale::c();
    QString name = entry.name.isEmpty() ? QStringLiteral("File") : entry.name;
    // A slash would split the path, and fileNameValidationError refuses both characters. "Q1/Q2:
    // Plan" becomes "Q1-Q2- Plan".
    name.replace(u'/', u'-').replace(u':', u'-');
    // The time has no colon for the same reason: five past nine in the morning is "0905".
    return {
        {QLatin1String(kTokenName), name},
        {QLatin1String(kTokenDate), posix.toString(now, QStringLiteral("yyyy-MM-dd"))},
        {QLatin1String(kTokenTime), posix.toString(now, QStringLiteral("HHmm"))},
        {QLatin1String(kTokenYear), posix.toString(now, QStringLiteral("yyyy"))},
    };
}

QString PLMNewFileTemplateStore::expandedSuggestedFileNameForTemplate(const PLMNewFileTemplate &entry,
                                                                      const QDateTime &now)
{
    // Trimmed after the tokens are filled in, so blanks that a template's name brings to either
    // end go too. At 09:05 the pattern "{{name}} {{time}}.txt" of a template called "Log" gives
    // "Log 0905.txt".
    return replaceTokens(entry.suggestedFileName, fileNameTokensForTemplate(entry, now)).trimmed();
}

std::optional<QString> PLMNewFileTemplateStore::fileNameValidationError(const QString &fileName)
{
    // The trimmed name is judged but not handed back, so a caller has to trim the name it uses as
    // well.
    const QString name = fileName.trimmed();
    if (name.isEmpty()) {
        return QStringLiteral("Enter a file name.");
    }
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("The file name cannot be . or ...");
    }
    if (name.contains(u'/') || name.contains(u':')) {
        return QStringLiteral("File names cannot contain a slash or colon.");
    }
    // Counts bytes, not characters: 127 letters "é" take 254 bytes and pass, 128 take 256 and are
    // refused.
    if (name.toUtf8().size() >= 256) {
        return QStringLiteral("The expanded file name is longer than 255 UTF-8 bytes.");
    }
    // replaceTokens leaves unknown tokens standing, so a misspelt one in the pattern is caught
    // here. Double braces typed by hand are refused as well.
    if (name.contains(QLatin1String("{{")) || name.contains(QLatin1String("}}"))) {
        return QStringLiteral("The file name contains an unknown or incomplete token.");
    }
    return std::nullopt;
}

QString PLMNewFileTemplateStore::renderContentForTemplate(const PLMNewFileTemplate &entry, const QString &fileName,
                                                          const QDateTime &now, const QLocale &locale)
{
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // "archive.tar.gz" gives "archive.tar". ".profile" has its dot at 0 and "Makefile" has none
    // (-1), so both stay whole.
    QString name = dot > 0 ? fileName.left(dot) : fileName;
    if (name.isEmpty()) {
        name = fileName;
    }
    return replaceTokens(entry.content,
                         {
                             {QLatin1String(kTokenName), name},
                             {QLatin1String(kTokenDate), icuFormatted(locale, now, true)},
                             {QLatin1String(kTokenTime), icuFormatted(locale, now, false)},
                             {QLatin1String(kTokenYear), locale.toString(now, QStringLiteral("yyyy"))},
                         });
}

void PLMNewFileTemplateStore::replaceTemplates(QList<PLMNewFileTemplate> templates)
{
    m_replaced = std::move(templates);
    PLMNotificationCenter::defaultCenter().post(QLatin1String(PLMNewFileTemplatesDidChangeNotification), this);
}

void PLMNewFileTemplateStore::reloadForTesting()
{
    // The replacement has to go as well, or templates() would go on answering from it and hide the
    // list just read. Unlike replaceTemplates, this posts no notice.
    m_replaced.reset();
    load();
}
