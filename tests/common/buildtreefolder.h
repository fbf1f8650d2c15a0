// Included ahead of every test's sources. A test started from outside the build tree (from the
// source folder by hand, say) begins in a folder of the build tree instead: what it writes under its
// working folder (the engine library's glog files in log/, the analytics staging file) must never
// land among the sources. A test that picks a working folder of its own still does so.
#pragma once

#include <QDir>
#include <QString>

namespace vantrel_test {

inline bool startInBuildTree()
{
    const QString build = QDir(QStringLiteral(VANTREL_BINARY_DIR)).canonicalPath();
    const QString here = QDir::current().canonicalPath();
    if (build.isEmpty() || here == build || here.startsWith(build + QLatin1Char('/')))
        return true;
    const QString folder = build + QStringLiteral("/tests-run");
    return QDir().mkpath(folder) && QDir::setCurrent(folder);
}

inline const bool startedInBuildTree = startInBuildTree();

} // namespace vantrel_test
