/*
 * Defines libMirrow's defaulted constructor; the class has no behaviour.
 */
#include "libmirrow.h"

libMirrow::libMirrow() = default;
