#pragma once

#include "keyvaluestore.h"

// The process-wide settings store: installation data (service addresses, version) and player settings.
// Kept in "settings.json" under KeyValueStore::storeDir(); the program and libMirrow share the instance.
class TORVANE_EXPORT SettingUtil
{
public:
    static SettingUtil *getInstance();

    QVariant getValue(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);

    QString filePath() const;

private:
    SettingUtil();
    KeyValueStore m_store;
};
