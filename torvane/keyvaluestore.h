#pragma once

#include "torvane_global.h"

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// A key-value store kept in one JSON file. Every change is written at once, atomically (a crash
// mid-write leaves the previous file), with owner-only permissions because the user store holds
// remembered credentials. Safe to call from several threads.
class TORVANE_EXPORT KeyValueStore
{
public:
    explicit KeyValueStore(const QString &filePath);

    // The value last stored under key, or an invalid QVariant when none was.
    QVariant getValue(const QString &key) const;
    // Stores value under key and saves the file. An invalid value removes the key. Returns false
    // when the file could not be written; the value is still kept for this run.
    bool setValue(const QString &key, const QVariant &value);

    QString filePath() const { return m_filePath; }

    // The folder the stores live in: "Vantrel" under the user's config folder.
    static QString storeDir();

private:
    void load();
    bool save() const;

    QString m_filePath;
    mutable QMutex m_mutex;
    QVariantMap m_values;
};
