#pragma once

#include "keyvaluestore.h"

// The process-wide per-user store: remembered credentials, rendering and decoding options, chosen devices.
// Kept in "userdata.json" under KeyValueStore::storeDir(); the program and libMirrow share the instance.
class TORVANE_EXPORT UserDataUtil
{
public:
    static UserDataUtil *getInstance();

    QVariant getValue(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);

    QString filePath() const;

private:
    UserDataUtil();
    KeyValueStore m_store;
};
