#pragma once

#include "torvane_global.h"

#include <QString>

class TORVANE_EXPORT EnvironmentUtil
{
public:
    // Empties the web engine's disk cache of this program. Call before any web view exists.
    static void clearWebCache();

    // The folder the web engine keeps its cache in for the running application.
    static QString webCacheDir();
};
