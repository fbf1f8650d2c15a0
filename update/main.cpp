#include "singleapplication.h"
#include "updatecontroller.h"
#include "updaterstartup.h"

#include <QDebug>
#include <QFont>

int main(int argc, char *argv[])
{
    if (argc < 10) {
        qDebug() << QStringLiteral("参数不足");
        return 1;
    }
    // The arguments are read before Qt sees them, and Qt gets only the program path: release
    // notes or a server name such as "-style" or "-reverse" must not be taken as Qt options.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    SingleApplication app(qtArgc, qtArgv, "update", arguments.at(7));

    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(14);
    QApplication::setFont(font);

    UpdateController *controller = UpdateController::getInstance();
    controller->installMessageHandler();

    if (app.isRunning()) {
        app.sendMessage("message from other instance.");
        qDebug() << QStringLiteral("程序已经在运行中!");
        return 0;
    }
    if (startUpdater(arguments) != 0) {
        return -1;
    }
    return app.exec();
}
