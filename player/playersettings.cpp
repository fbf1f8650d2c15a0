/*
 * Reads the per-user "hardwareDecode" value and converts it to a bool.
 */
#include "playersettings.h"

#include "userdatautil.h"

namespace mirrow {

bool hardwareDecodeEnabled()
{
    return UserDataUtil::getInstance()->getValue(QStringLiteral("hardwareDecode")).toBool();
}

} // namespace mirrow
