#include "webdialog.h"

#include "kit/windowdrag.h"
#include "kit/windowlook.h"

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
    setFramelessLook(this, Qt::Widget);
    m_drag = WindowDrag::install(this, ui.backgroundWidget, WindowDrag::Limit::CursorOnAvailableBottom);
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
    // A press beside the panel starts no drag.
    if (event->button() == Qt::LeftButton && !m_drag->pressStartsDrag(event->pos()))
        QApplication::beep();
    QDialog::mousePressEvent(event);
}

