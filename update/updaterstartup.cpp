#include "updaterstartup.h"

#include "updatecontroller.h"
#include "updatelogic.h"
#include "versionupdatingwidget.h"

#include <QCoreApplication>
#include <QDebug>

// Stores the command-line values as application properties, which the controller, HttpUtil and the
// window read later. It then fills the controller's window and shows the page for the mode.
int startUpdater(const QStringList &arguments)
{
    qDebug() << "argumentList:" << arguments;
    if (arguments.size() < 10) {
        qDebug() << QStringLiteral("参数不足");
        return -1;
    }
    QCoreApplication *app = QCoreApplication::instance();
    // Argument 3 is only logged, and argument 7 is the server name that main passes to
    // SingleApplication. The stored packet name always comes from the URL in argument 2.
    app->setProperty("productId", arguments.at(1));
    app->setProperty("packetUrl", arguments.at(2));
    app->setProperty("packetName", updatelogic::packetNameFromUrl(arguments.at(2)));
    app->setProperty("nativeVersion", arguments.at(5));
    app->setProperty("versionCode", arguments.at(6));
    // Set before refreshTexts below, so the window's labels and title show this name.
    QCoreApplication::setApplicationName(arguments.at(8));
    app->setProperty("updateLog", arguments.at(9));

    qDebug() << QStringLiteral("程序的下载地:") << arguments.at(2);
    qDebug() << QStringLiteral("安装包的名字:") << arguments.at(3);
    qDebug() << QStringLiteral("本地的版本:") << arguments.at(5);
    qDebug() << QStringLiteral("服务器的版本:") << arguments.at(6);

    static const QStringList modes{"check", "reminder", "update"};
    // check opens page 0, reminder opens page 1, and update opens page 4.
    static const int pages[] = {0, 1, 4};
    const int mode = modes.indexOf(arguments.at(4));
    if (mode < 0) {
        // An unknown mode would otherwise leave a process running with no window.
        qDebug() << QStringLiteral("未知的模式:") << arguments.at(4);
        return -1;
    }
    VersionUpdatingWidget *window = UpdateController::getInstance()->widget();
    window->refreshTexts();
    window->setPage(pages[mode]);
    window->show();
    qDebug() << QStringLiteral("显示的页面:") << pages[mode];
    qDebug() << QStringLiteral("主程序传递的参数列表：") << arguments;
    return 0;
}
