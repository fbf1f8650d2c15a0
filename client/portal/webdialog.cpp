#include "webdialog.h"

#include "kit/windowdrag.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

// Outside any namespace, as Q_INIT_RESOURCE requires; the images live in a static library.
static void initPortalResources()
{
    Q_INIT_RESOURCE(portal_main);
}

namespace {

QRect availableArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

WebDialog::WebDialog(QWidget *parent) : QDialog(parent)
{
    initPortalResources();
    ui.setupUi(this);
    // Frameless without a window type: drawn as a child over its parent, the main window.
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("isPressed", false);
    setFixedSize(availableArea().size());
}

WebDialog::~WebDialog() = default;

void WebDialog::loadUrl(const QString &url)
{
    ui.webEngineView->setUrl(QUrl(url, QUrl::TolerantMode));
}

void WebDialog::on_pushButtonClose_clicked()
{
    close();
}

void WebDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (ui.backgroundWidget->frameGeometry().contains(
                ui.backgroundWidget->parentWidget()->mapFrom(this, event->pos()))) {
            m_dragOffset = event->globalPos() - ui.backgroundWidget->pos();
            setProperty("isPressed", true);
        } else {
            QApplication::beep();
        }
    }
    QDialog::mousePressEvent(event);
}

void WebDialog::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && property("isPressed").toBool()) {
        const int availableHeight = availableArea().height();
        ui.backgroundWidget->move(windowDragTarget(event->globalPos(), m_dragOffset, availableHeight));
    }
    QDialog::mouseMoveEvent(event);
}

void WebDialog::mouseReleaseEvent(QMouseEvent *event)
{
    setProperty("isPressed", false);
    QDialog::mouseReleaseEvent(event);
}
