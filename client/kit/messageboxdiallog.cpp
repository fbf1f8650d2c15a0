/*
 * Builds the modal message box from its designer form, gives it the frameless look and the drag
 * limit, and arms a single-shot timer that closes it autoCloseMs after each showing. Its five
 * buttons end exec() with 1 for the two accepting ones and 0 for the rest. showCentredNotice
 * chains setPage, centreOnScreen and exec for a notice held on the caller's stack.
 */
#include "messageboxdiallog.h"
#include "ui_messageboxdiallog.h"
#include "windowdrag.h"
#include "windowlook.h"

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

    setFramelessLook(this, Qt::Dialog, ui->backgroundStackedWidget, QColor(kDarkShadowColour));
    WindowDrag::install(this, WindowDrag::Limit::WindowAboveAvailableBottom);

    // Both labels get the text, so whichever page setPage picks shows it without being set again.
    ui->label_4->setText(text);
    ui->label_8->setText(text);

    m_autoCloseTimer->setObjectName(QStringLiteral("autoCloseTimer"));
    m_autoCloseTimer->setSingleShot(true);
    m_autoCloseTimer->setInterval(autoCloseMs);
    // The dialog is closed without a result of its own, which exec() reports as 0, like the close
    // buttons.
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

void MessageBoxDiallog::showEvent(QShowEvent *event)
{
    // The label is fixed to the width its text needs in its font, measured when shown, after the
    // text and style are in place.
    ui->label_4->setFixedWidth(ui->label_4->fontMetrics().horizontalAdvance(ui->label_4->text()));
    // The timer restarts on every show, so a box shown again gets the full autoCloseMs once more.
    m_autoCloseTimer->start();
    QDialog::showEvent(event);
}

void MessageBoxDiallog::centreOnScreen()
{
    ::centreOnScreen(this);
}

int MessageBoxDiallog::showCentredNotice(QWidget *parent, const QString &text)
{
    // The box lives on this stack and is destroyed once exec() returns its result.
    MessageBoxDiallog box(parent, text);
    box.setPage(1);
    box.centreOnScreen();
    return box.exec();
}
