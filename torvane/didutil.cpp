/*
 * Produces the device id of 32 lower-case hexadecimal digits. createDid first derives it from the
 * machine id through didFromMachineId, and otherwise reuses the id kept in the store folder,
 * making and saving a random one when none can be read.
 */
#include "didutil.h"

#include "keyvaluestore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSysInfo>
#include <QUuid>
#include <QtDebug>

QString DiDUtil::didFromMachineId(const QByteArray &machineId)
{
    const QByteArray id = machineId.trimmed();
    if (id.isEmpty())
        return QString();
    // The fixed prefix is joined to the trimmed id and hashed with SHA-256. Only the first 16 of
    // the 32 digest bytes are kept, so toHex yields 32 digits.
    const QByteArray digest = QCryptographicHash::hash("vantrel-device:" + id, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

QString DiDUtil::createDid()
{
    const QString fromMachine = didFromMachineId(QSysInfo::machineUniqueId());
    if (!fromMachine.isEmpty())
        return fromMachine;

    const QString path = KeyValueStore::storeDir() + QStringLiteral("/device-id");
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QString stored = QString::fromLatin1(existing.readAll().trimmed());
        // A stored id with any other length after trimming is ignored and replaced by a newly made
        // one.
        if (stored.size() == 32)
            return stored;
    }
    const QString made = QString::fromLatin1(
        QCryptographicHash::hash(QUuid::createUuid().toRfc4122(), QCryptographicHash::Sha256)
            .left(16)
            .toHex());
    QDir().mkpath(KeyValueStore::storeDir());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(made.toLatin1());
        if (!file.commit())
            qWarning() << "torvane: cannot keep the device id in" << path;
    }
    return made;
}
