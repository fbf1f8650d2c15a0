/*
 * Routes the process-wide settings singleton to a KeyValueStore on "settings.json" in the store
 * folder. Each method passes straight through, and the store does the locking and saving.
 */
#include "settingutil.h"

SettingUtil::SettingUtil() : m_store(KeyValueStore::storeDir() + QStringLiteral("/settings.json"))
{
}

SettingUtil *SettingUtil::getInstance()
{
    static SettingUtil instance;
    return &instance;
}

QVariant SettingUtil::getValue(const QString &key) const
{
    return m_store.getValue(key);
}

void SettingUtil::setValue(const QString &key, const QVariant &value)
{
    m_store.setValue(key, value);
}

QString SettingUtil::filePath() const
{
    return m_store.filePath();
}
