// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Posted by the template store after it saved its list.
inline constexpr char PLMNewFileTemplatesDidChangeNotification[] = "PLMNewFileTemplatesDidChangeNotification";

QString PLMNewFileTemplateIdentifier();

// A recipe for a new file: a file-name pattern and a content, both of which
// may hold the tokens {{name}}, {{date}}, {{time}} and {{year}}, plus where
// the template is offered. A value: callers change copies and give them back
// through saveTemplate().
struct PLMNewFileTemplate {
    QString name = QStringLiteral("New Template");
    QString identifier = PLMNewFileTemplateIdentifier(); // upper-case UUID text
    QString symbolName = QStringLiteral("doc.text");
    QString shortcut; // a shortcut text ("Ctrl+Opt+N"), may be empty
    bool showsInFileMenu = true;
    QString suggestedFileName = QStringLiteral("new-file.txt");
    QString content;
    bool showsInPalette = true;
    bool showsInContextMenu = true;
    bool builtIn = false;

    bool isBuiltIn() const { return builtIn; }
    void setSuggestedFileName(const QString &pattern) { suggestedFileName = pattern; }
};

// The application's new-file templates: seven read-only built-ins, then the
// user's own, kept under PLMSettingNewFileTemplatesCustom. The list is read
// once, when the store is made; each save or removal writes the whole list
// back (without the settings change notice) and posts
// PLMNewFileTemplatesDidChangeNotification. Readers get
// copies. Main thread only.
class PLMNewFileTemplateStore
{
public:
    static PLMNewFileTemplateStore &sharedStore();

    // Built-ins first, then the user's templates in stored order.
    QList<PLMNewFileTemplate> templates() const;
    std::optional<PLMNewFileTemplate> templateWithIdentifier(const QString &identifier) const;
    // Adds a template, or replaces the user's template of the same
    // identifier in place; built-ins and records with an empty name or
    // pattern are refused without a word.
    void saveTemplate(const PLMNewFileTemplate &entry);
    void removeTemplateWithIdentifier(const QString &identifier);
    // The conflict message for the template's shortcut against `reserved`
    // (the commands' shortcuts), the quick actions' shortcuts and the other
    // user templates, compared without regard to case; none when there is no
    // conflict.
    std::optional<QString> shortcutConflictForTemplate(const PLMNewFileTemplate &entry,
                                                       const QStringList &reserved) const;

    // The file-name values of the four tokens at `now` (en_US_POSIX formats).
    static QMap<QString, QString> fileNameTokensForTemplate(const PLMNewFileTemplate &entry,
                                                            const QDateTime &now = QDateTime::currentDateTime());
    // The pattern with its tokens filled in, trimmed.
    static QString expandedSuggestedFileNameForTemplate(const PLMNewFileTemplate &entry,
                                                        const QDateTime &now = QDateTime::currentDateTime());
    // What is wrong with a file name, or none.
    static std::optional<QString> fileNameValidationError(const QString &fileName);
    // The content with its tokens filled in: {{name}} is `fileName` without
    // its last extension; the locale's medium date and short time (ICU's),
    // every token replaced in one pass.
    static QString renderContentForTemplate(const PLMNewFileTemplate &entry, const QString &fileName,
                                            const QDateTime &now = QDateTime::currentDateTime(),
                                            const QLocale &locale = QLocale());

    // Tests only: what templates() answers from now on, built-ins included
    // (an empty list leaves none); posts the notification. Nothing is stored.
    void replaceTemplates(QList<PLMNewFileTemplate> templates);
    // Tests only: reads the stored list again, dropping replaceTemplates().
    void reloadForTesting();

private:
    PLMNewFileTemplateStore();
    void load();
    void persist();

    QList<PLMNewFileTemplate> m_builtIns;
    QList<PLMNewFileTemplate> m_customTemplates;
    std::optional<QList<PLMNewFileTemplate>> m_replaced;
};
