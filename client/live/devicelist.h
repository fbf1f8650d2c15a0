#pragma once

#include "libcorvast.h"

#include <QString>

#include <vector>

class QComboBox;

// The device lists of the device check and the settings: each entry shows the device's name and
// keeps its id, so two devices of the same name stay two choices.

// Refills list and selects the device storedId names, else the first. The list's signals stay
// quiet: a refill is no choice of the pupil's, and the caller applies the result once.
void fillDeviceList(QComboBox *list, const std::vector<DeviceInfo> &devices, const QString &storedId);
// The id of the entry at index, or of the current entry; empty when there is none.
QString deviceIdAt(const QComboBox *list, int index);
QString chosenDeviceId(const QComboBox *list);
// The pupil's stored choice ("microphoneId", "loudspeakerId", "cameraId").
QString storedDeviceId(const char *key);
