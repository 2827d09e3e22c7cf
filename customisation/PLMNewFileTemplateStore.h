// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// Posted by the template store after it saved its list.
inline constexpr char PLMNewFileTemplatesDidChangeNotification[] = "PLMNewFileTemplatesDidChangeNotification";

struct PLMNewFileTemplate {
    QString name;
    QString identifier;
    QString symbolName;
    QString shortcut; // a shortcut text, may be empty
    bool showsInFileMenu = false;
};

// The user's new-file templates. Until templates can be made the store is
// empty; replaceTemplates() is how the editor (and tests) change it, which
// posts PLMNewFileTemplatesDidChangeNotification. Main thread only.
class PLMNewFileTemplateStore
{
public:
    static PLMNewFileTemplateStore &sharedStore();

    // Copies, in display order.
    QList<PLMNewFileTemplate> templates() const { return m_templates; }
    void replaceTemplates(QList<PLMNewFileTemplate> templates);

private:
    QList<PLMNewFileTemplate> m_templates;
};
