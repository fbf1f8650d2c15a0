/*
 * Keeps a map of values persisted as one indented JSON object file. The constructor loads it,
 * getValue and setValue work on the in-memory map under a mutex, and every setValue rewrites the
 * whole file through save.
 */
#include "keyvaluestore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

KeyValueStore::KeyValueStore(const QString &filePath) : m_filePath(filePath)
{
    load();
}

QString KeyValueStore::storeDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Vantrel");
}

QVariant KeyValueStore::getValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

bool KeyValueStore::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&m_mutex);
    if (value.isValid()) {
        // Round-trip through JSON now, so that this run reads back what a later run will read.
        m_values.insert(key, QJsonValue::fromVariant(value).toVariant());
    } else {
        // An invalid QVariant removes the key rather than storing a null.
        m_values.remove(key);
    }
    // The result only reports whether the file was written; the in-memory change stays even when
    // save fails.
    return save();
}

void KeyValueStore::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "torvane: cannot read" << m_filePath << file.errorString();
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        m_values = doc.object().toVariantMap();
        return;
    }
    // Keep the damaged file for inspection instead of overwriting it with the next save.
    const QString aside =
        m_filePath + QStringLiteral(".damaged-") + QString::number(QDateTime::currentSecsSinceEpoch());
    // The suffix is the current time in seconds. The map stays empty for this run, so the next
    // save writes a fresh file instead of the damaged one.
    QFile::rename(m_filePath, aside);
    qWarning() << "torvane: store" << m_filePath << "is damaged; moved to" << aside;
}

bool KeyValueStore::save() const
{
    const QFileInfo info(m_filePath);
    QDir dir = info.absoluteDir();
    if (!dir.exists()) {
        if (!dir.mkpath(QStringLiteral("."))) {
            qWarning() << "torvane: cannot create" << dir.path();
            return false;
        }
        // Only a folder created here is made owner-only; an existing folder keeps its permissions.
        QFile::setPermissions(dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous file intact.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "torvane: cannot write" << m_filePath << file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(QJsonObject::fromVariantMap(m_values)).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qWarning() << "torvane: cannot save" << m_filePath << file.errorString();
        return false;
    }
    return true;
}
