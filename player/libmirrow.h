#pragma once

#include "libmirrow_global.h"

// The library's own class; it carries no behaviour and is kept for callers that link against it.
class MIRROW_EXPORT libMirrow
{
public:
    libMirrow();
    libMirrow &operator=(const libMirrow &) = default;
    libMirrow &operator=(libMirrow &&) = default;
};
