// bench_bareweb: the yardstick of the end-to-end benchmarks (bench/run): a bare Qt Widgets program
// that opens one QWebEngineView window, optionally loading URL.
//
//   bench_bareweb [--size WxH] [URL]
//
// It sets only what Qt WebEngine asks of every program (shared OpenGL contexts) and nothing of
// Vantrel's own start-up.

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    QSize size(494, 636);
    QString url;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--size") && i + 1 < arguments.size()) {
            const QStringList parts = arguments.at(++i).split(QLatin1Char('x'));
            if (parts.size() == 2)
                size = QSize(parts.at(0).toInt(), parts.at(1).toInt());
        } else {
            url = arguments.at(i);
        }
    }
    QWebEngineView view;
    view.resize(size);
    if (!url.isEmpty())
        view.setUrl(QUrl(url));
    view.show();
    return app.exec();
}
