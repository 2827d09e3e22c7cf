// SPDX-License-Identifier: GPL-3.0-or-later
#include "customisation/PLMNewFileTemplateStore.h"

#include "platform/PLMNotificationCenter.h"

PLMNewFileTemplateStore &PLMNewFileTemplateStore::sharedStore()
{
    static PLMNewFileTemplateStore store;
    return store;
}

void PLMNewFileTemplateStore::replaceTemplates(QList<PLMNewFileTemplate> templates)
{
    m_templates = std::move(templates);
    PLMNotificationCenter::defaultCenter().post(QLatin1String(PLMNewFileTemplatesDidChangeNotification), this);
}
