#pragma once

#include "torvane_global.h"

#include <QString>

// The device identifier sent with every request: 32 lower-case hexadecimal digits, the same at every
// start on one machine. Derived from the machine id (hashed, so the raw id never leaves the
// machine); where the system has none, a random id is made once and kept in the store folder.
class TORVANE_EXPORT DiDUtil
{
public:
    static QString createDid();

    // The identifier for a given machine id; empty when machineId is empty.
    static QString didFromMachineId(const QByteArray &machineId);
};
