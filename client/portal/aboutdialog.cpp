/*
 * Shows a frameless about dialog with a dark shadow that can be dragged within a limit and is
 * deleted on close; setVersion appends the given version to a fixed label prefix.
 */
#include "aboutdialog.h"
#include "ui_aboutdialog.h"

#include "kit/windowdrag.h"
#include "kit/windowlook.h"

#include <QColor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent), ui(new Ui::AboutDialog)
{
    Q_INIT_RESOURCE(portal_login);
    ui->setupUi(this);
    setFramelessLook(this, Qt::Dialog, ui->backgroundWidget, QColor(kDarkShadowColour));
    WindowDrag::install(this, WindowDrag::Limit::CursorOnAvailableBottom);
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
    // Sets the result to 1 before close, which frees the dialog through WA_DeleteOnClose.
    done(1);
    close();
}

