/*
 * Exports the class when building the library and imports it otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(MIRROW_LIBRARY)
#define MIRROW_EXPORT Q_DECL_EXPORT
#else
#define MIRROW_EXPORT Q_DECL_IMPORT
#endif
