#include "aboutdialog.h"
#include "ui_aboutdialog.h"

#include "kit/windowdrag.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent), ui(new Ui::AboutDialog)
{
    Q_INIT_RESOURCE(portal_login);
    ui->setupUi(this);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(QStringLiteral("#ee000000")));
    shadow->setBlurRadius(10);
    ui->backgroundWidget->setGraphicsEffect(shadow);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

void AboutDialog::setVersion(const QString &version)
{
    ui->labelVersion->setText(QStringLiteral("当前的版本为:V") + version);
}

void AboutDialog::on_pushButtonClose_clicked()
{
    done(1);
    close();
}

void AboutDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
        setProperty("isPressed", true);
    }
    QDialog::mousePressEvent(event);
}

void AboutDialog::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && property("isPressed").toBool()) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const int availableHeight = screen ? screen->availableGeometry().height() : 0;
        move(windowDragTarget(event->globalPos(), m_dragOffset, availableHeight));
    }
    QDialog::mouseMoveEvent(event);
}

void AboutDialog::mouseReleaseEvent(QMouseEvent *event)
{
    setProperty("isPressed", false);
    QDialog::mouseReleaseEvent(event);
}
