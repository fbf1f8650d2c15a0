#pragma once

#include <string>
#include <vector>

#include "libmirrow_global.h"

struct libvlc_instance_t;

// Creates the libvlc instance of the next VLCPlayer on a thread of its own, so that the caller can
// build its window meanwhile: libvlc loads its plug-ins when an instance is made, which takes longer
// than anything else before the first frame.
//
// startAhead() is called on the user-interface thread where a player will soon be made. The next
// VLCPlayer takes that instance (waiting for it when it is not ready yet) instead of making one,
// provided it needs the same arguments; otherwise the early one is released and a new one made.
// An instance nobody takes is released when the library is unloaded.
class MIRROW_EXPORT VLCInstanceStarter
{
public:
    // Starts an instance unless one is already started and not yet taken.
    static void startAhead();

    // The arguments a player's instance is made with, as the platform and the session are now.
    static std::vector<std::string> arguments();
    // The started instance when it was made with arguments, else a new one (null when libvlc
    // cannot make one). The caller owns it.
    static libvlc_instance_t *take(const std::vector<std::string> &arguments);

    VLCInstanceStarter() = delete;
};
