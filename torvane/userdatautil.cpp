/*
 * Routes the process-wide user-data singleton to a KeyValueStore on "userdata.json" in the store
 * folder. Each method passes straight through, and the store does the locking and saving.
 */
#include "userdatautil.h"

UserDataUtil::UserDataUtil() : m_store(KeyValueStore::storeDir() + QStringLiteral("/userdata.json"))
{
}

UserDataUtil *UserDataUtil::getInstance()
{
    static UserDataUtil instance;
    return &instance;
}

QVariant UserDataUtil::getValue(const QString &key) const
{
    return m_store.getValue(key);
}

void UserDataUtil::setValue(const QString &key, const QVariant &value)
{
    m_store.setValue(key, value);
}

QString UserDataUtil::filePath() const
{
    return m_store.filePath();
}
