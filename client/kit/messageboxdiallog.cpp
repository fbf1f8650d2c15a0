#include "messageboxdiallog.h"
#include "ui_messageboxdiallog.h"
#include "windowdrag.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

// The images live in a static library: make sure its resources are registered.
static void initKitResources()
{
    Q_INIT_RESOURCE(kit);
}

MessageBoxDiallog::MessageBoxDiallog(QWidget *parent, QString text)
    : QDialog(parent), ui(new Ui::MessageBoxDiallog), m_autoCloseTimer(new QTimer(this))
{
    initKitResources();
    ui->setupUi(this);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(QStringLiteral("#ee000000")));
    shadow->setBlurRadius(10);
    ui->backgroundStackedWidget->setGraphicsEffect(shadow);

    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);

    ui->label_4->setText(text);
    ui->label_8->setText(text);

    m_autoCloseTimer->setObjectName(QStringLiteral("autoCloseTimer"));
    m_autoCloseTimer->setSingleShot(true);
    m_autoCloseTimer->setInterval(autoCloseMs);
    connect(m_autoCloseTimer, &QTimer::timeout, this, &QDialog::close);
}

MessageBoxDiallog::~MessageBoxDiallog()
{
    delete ui;
}

void MessageBoxDiallog::setPage(int index)
{
    ui->backgroundStackedWidget->setCurrentIndex(index);
}

void MessageBoxDiallog::on_pushButtonOk_clicked()
{
    done(1);
}

void MessageBoxDiallog::on_pushButtonKnow_clicked()
{
    done(1);
}

void MessageBoxDiallog::on_pushButtonCancle_clicked()
{
    done(0);
}

void MessageBoxDiallog::on_pushButtonClose_clicked()
{
    done(0);
}

void MessageBoxDiallog::on_pushButtonClose_4_clicked()
{
    done(0);
}

void MessageBoxDiallog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
        setProperty("isPressed", true);
    }
    QDialog::mousePressEvent(event);
}

void MessageBoxDiallog::mouseMoveEvent(QMouseEvent *event)
{
    if (property("isPressed").toBool() && (event->buttons() & Qt::LeftButton)) {
        move(windowDragTargetAboveBottom(event->globalPos(), m_dragOffset, height()));
    }
    QDialog::mouseMoveEvent(event);
}

void MessageBoxDiallog::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setProperty("isPressed", false);
    QDialog::mouseReleaseEvent(event);
}

void MessageBoxDiallog::showEvent(QShowEvent *event)
{
    ui->label_4->setFixedWidth(ui->label_4->fontMetrics().horizontalAdvance(ui->label_4->text()));
    m_autoCloseTimer->start();
    QDialog::showEvent(event);
}

void MessageBoxDiallog::centreOnScreen()
{
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(int((area.width() - width()) * 0.5), int((area.height() - height()) * 0.5));
    }
}

int MessageBoxDiallog::showCentredNotice(QWidget *parent, const QString &text)
{
    MessageBoxDiallog box(parent, text);
    box.setPage(1);
    box.centreOnScreen();
    return box.exec();
}
