#pragma once

#include <QtGlobal>

// The link-mic images are compiled into the static program library; nothing else would pull them in.
inline void initLinkMicResources()
{
    Q_INIT_RESOURCE(linkmic);
}
