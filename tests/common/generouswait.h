// Included ahead of every test's sources. A QTRY_ check without an explicit limit waits for its
// condition up to 30 s instead of QtTest's 5 s: the limit only matters when the condition never
// comes, and a loaded CI machine (two cores, sanitizers, everything side by side) can need more than
// 5 s for a player or a page to get where a test waits for it. A test names a limit of its own
// only where 30 s is not enough: a shorter one fails a slow machine, not a faulty program.
#pragma once

#include <QtTest/qtestcase.h>

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), 30000)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT((expr), (messageExpression), 30000)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT((expr), expected, 30000)
