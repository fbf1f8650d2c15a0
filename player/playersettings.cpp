#include "playersettings.h"

#ifdef MIRROW_WITH_TORVANE
#include "userdatautil.h"
#endif

namespace mirrow {

bool hardwareDecodeEnabled()
{
#ifdef MIRROW_WITH_TORVANE
    return UserDataUtil::getInstance()->getValue(QStringLiteral("hardwareDecode")).toBool();
#else
    return false;
#endif
}

} // namespace mirrow
