/*
 * The updater's frameless window: a stack of pages whose buttons either emit requests the
 * controller answers (version check, download) or end the updater, sometimes starting the
 * product's client. setPage and showVersionCheck switch pages, while refreshTexts and
 * updateProgress fill labels from the application properties and the download reports. Dragging
 * with the left button moves the window.
 */
#include "versionupdatingwidget.h"

#include "processstart.h"
#include "updatelogic.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <cstdlib>

namespace {
// Style sheets that setPage swaps in: backgrounds for the check, download and failure pages, and
// two looks for the close button.
const char *const checkBackground =
    "#widgetContent{border-image:url(:/new/prefix1/resource/image/versionCheck.png);}";
const char *const downloadBackground =
    "#widgetContent{border-image:url(:/new/prefix1/resource/image/versionDownload.png);}";
const char *const failureBackground =
    "#widgetContent{border-image:url(:/new/prefix1/resource/image/updateFaile.png);}";
const char *const minimiseButton =
    "QPushButton {border-image:url(:/new/prefix1/resource/image/updateWidgetMinNormal.png);} "
    "QPushButton:hover {border-image: url(:/new/prefix1/resource/image/updateWidgetMinNormal.png);} "
    "QPushButton:pressed {border-image: url(:/new/prefix1/resource/image/updateWidgetMinNormal.png);}";
const char *const closeButton =
    "QPushButton {border-image:url(:/new/prefix1/resource/image/updateWidgetCloseNormal.png);} "
    "QPushButton:hover {border-image: url(:/new/prefix1/resource/image/updateWidgetCloseNormal.png);} "
    "QPushButton:pressed {border-image: url(:/new/prefix1/resource/image/updateWidgetCloseNormal.png);}";

// versionLine("Version", "3.0.12") gives "Version:V3.0.12".
QString versionLine(const QString &wording, const QString &version)
{
    return QString("%1:V%2").arg(wording, version);
}
} // namespace

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this free function outside the
// anonymous one. It registers the images the style sheets refer to.
static void initUpdateResources()
{
    Q_INIT_RESOURCE(update);
}

VersionUpdatingWidget::VersionUpdatingWidget(QWidget *parent) : QWidget(parent)
{
    initUpdateResources();
    setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The transparent window lets the drop shadow around widgetContent show past its edges.
    setAttribute(Qt::WA_TranslucentBackground);
    // close() deletes the window, which is why the controller holds it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor("#444444"));
    shadow->setBlurRadius(10);
    widgetContent->setGraphicsEffect(shadow);
    setWindowTitle(QCoreApplication::applicationName());
    // Release notes come from the network: a link in them must not make the browser open a
    // local file or anything else.
    for (QTextBrowser *notes : {textBrowser, textBrowser_4}) {
        notes->setOpenLinks(false);
        notes->setOpenExternalLinks(false);
    }
}

VersionUpdatingWidget::~VersionUpdatingWidget() = default;

void VersionUpdatingWidget::setPage(int page)
{
    // Only pages 0, 2 and 6 change the background, and any other page keeps the one set last. Only
    // pages 2 and 6 change the close button.
    if (page == 0) {
        widgetContent->setStyleSheet(checkBackground);
    } else if (page == 2) {
        widgetContent->setStyleSheet(downloadBackground);
        pushButtonClose->setStyleSheet(minimiseButton);
    } else if (page == 6) {
        widgetContent->setStyleSheet(failureBackground);
        pushButtonClose->setStyleSheet(closeButton);
    }
    widgetContent->repaint();
    stackedWidget->setCurrentIndex(page);
}

void VersionUpdatingWidget::updateProgress(int elapsedMs, qint64 bytesReceived, qint64 bytesTotal)
{
    const updatelogic::ProgressView view = updatelogic::progressView(elapsedMs, bytesReceived, bytesTotal);
    // percent is -1 when the size is unknown or the value falls out of range; the bar then keeps
    // its value.
    if (view.percent >= 0) {
        progressBar->setValue(view.percent);
    }
    label_3->setText(view.speedText);
    label_5->setText(view.sizeText);
}

void VersionUpdatingWidget::refreshTexts()
{
    // Reads the properties that startUpdater set; it is called again when the download starts.
    const QString name = QCoreApplication::applicationName();
    const QString installed = qApp->property("nativeVersion").toString();
    const QString offered = qApp->property("versionCode").toString();
    const QString notes = qApp->property("updateLog").toString();
    label->setText(name);
    label_19->setText(name);
    label_21->setText(name);
    label_23->setText(name);
    label_2->setText(versionLine(QStringLiteral("当前的版本"), installed));
    label_13->setText(versionLine(QStringLiteral("当前的版本"), offered));
    label_4->setText(versionLine(QStringLiteral("发现新版本"), offered));
    textBrowser_7->setText(
        versionLine(QStringLiteral("您当前使用的版本，已经是最新版本。当前版本号"), installed));
    textBrowser_4->setText(notes);
    textBrowser->setText(notes);
    setWindowTitle(name);
}

void VersionUpdatingWidget::startProductClient(const QStringList &arguments)
{
    bool ok = false;
    const int product = qApp->property("productId").toString().toInt(&ok);
    QString program;
    // productId 1 starts Helmora and 2 starts Vantrel. Anything else, or text that is not a
    // number, starts nothing.
    if (ok && product == 1) {
        program = "Helmora";
    } else if (ok && product == 2) {
        program = "Vantrel";
    } else {
        return;
    }
    const QString folder = installFolder();
    const QString path = folder + "/" + program;
    // The client starts in the installation folder (a program path is no working folder).
    vantrel::system::startDetached(path, arguments, folder);
}

QString VersionUpdatingWidget::installFolder() const
{
    return installDir.isEmpty() ? QCoreApplication::applicationDirPath() : installDir;
}

void VersionUpdatingWidget::leaveEventLoop()
{
    // Makes app.exec() in main return 0, and the process ends when main returns.
    QCoreApplication::exit(0);
}

void VersionUpdatingWidget::endProcess()
{
    QCoreApplication::quit();
    QCoreApplication::exit(0);
    // std::exit ends the process here, without going back to the event loop.
    std::exit(0);
}

void VersionUpdatingWidget::on_pushButtonClose_clicked()
{
    const int page = stackedWidget->currentIndex();
    // On page 1 (a new version offered), closing counts as declining, so the client starts with
    // abandonUpdate. On page 2 the download goes on while minimised, and any other page ends the
    // updater.
    if (page == 1) {
        startProductClient({"abandonUpdate"});
        leaveEventLoop();
    } else if (page == 2) {
        showMinimized();
    } else {
        close();
        endProcess();
    }
}

void VersionUpdatingWidget::on_pushButtonVersionCheck_clicked()
{
    emit versionCheckRequested();
}

void VersionUpdatingWidget::showVersionCheck(bool latest)
{
    // Shows page 5 when the installed version is current, and otherwise page 1, which offers the
    // update.
    stackedWidget->setCurrentIndex(latest ? 5 : 1);
}

void VersionUpdatingWidget::on_pushButtonUpdate_clicked()
{
    emit downloadRequested();
}

void VersionUpdatingWidget::on_pushButtonUpdateVersion_clicked()
{
    emit downloadRequested();
}

void VersionUpdatingWidget::on_pushButtonAbandonUpgrade_clicked()
{
    // The window is hidden first; then the client is started and the event loop left.
    hide();
    startProductClient({"abandonUpdate"});
    leaveEventLoop();
}

void VersionUpdatingWidget::on_pushButtonExperience_clicked()
{
    const QString product = qApp->property("productId").toString();
    // path is only logged; startProductClient picks the program again from productId.
    const QString path = installFolder() + (product == "1" ? "/Helmora" : product == "2" ? "/Vantrel" : "/");
    qDebug() << "======================file=================:" << path;
    qDebug() << "====================path=================:" << path;
    startProductClient({});
    endProcess();
}

void VersionUpdatingWidget::on_pushButtonOK_clicked()
{
    close();
    endProcess();
}

void VersionUpdatingWidget::on_pushButtonOK2_clicked()
{
    close();
    endProcess();
}

void VersionUpdatingWidget::mousePressEvent(QMouseEvent *event)
{
    dragging = true;
    if (event->button() == Qt::LeftButton) {
        // The offset from the window's top-left corner to the cursor is kept, so the window moves
        // without jumping to the cursor.
        dragOffset = QCursor::pos() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void VersionUpdatingWidget::mouseReleaseEvent(QMouseEvent *event)
{
    dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void VersionUpdatingWidget::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && dragging) {
        QPoint position = event->globalPos() - dragOffset;
        const QScreen *screen = QGuiApplication::primaryScreen();
        const int available = screen ? screen->availableGeometry().height() : 0;
        // Below the primary screen's available height, the top is clamped. With height 1040 and an
        // offset of 20, the top stays at 1020, so the grabbed point stays at the bottom.
        if (screen && event->globalPos().y() > available) {
            position.setY(available - dragOffset.y());
        }
        move(position);
    }
    QWidget::mouseMoveEvent(event);
}
