/*
 * Fills the device combo boxes and reads them back. Each item's text is the device's name and its
 * data is the device's id, which deviceIdAt and chosenDeviceId return. Stored choices come from
 * UserDataUtil.
 */
#include "devicelist.h"

#include "userdatautil.h"

#include <QComboBox>
#include <QSignalBlocker>

void fillDeviceList(QComboBox *list, const std::vector<DeviceInfo> &devices, const QString &storedId)
{
    const QSignalBlocker blocker(list);
    list->clear();
    // For three devices where the stored id matches the second, current becomes 1. With no match
    // it stays 0, and with an empty list it is -1, which leaves the list with no current entry.
    int current = devices.empty() ? -1 : 0;
    for (const DeviceInfo &device : devices) {
        const QString id = QString::fromStdString(device.id);
        // An empty stored id matches nothing. If two devices share the stored id, the last one
        // wins.
        if (!storedId.isEmpty() && id == storedId)
            current = list->count();
        list->addItem(QString::fromStdString(device.name), id);
    }
    list->setCurrentIndex(current);
}

QString deviceIdAt(const QComboBox *list, int index)
{
    return index < 0 ? QString() : list->itemData(index).toString();
}

QString chosenDeviceId(const QComboBox *list)
{
    return deviceIdAt(list, list->currentIndex());
}

QString storedDeviceId(const char *key)
{
    return UserDataUtil::getInstance()->getValue(QLatin1String(key)).toString();
}
