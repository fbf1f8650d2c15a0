#include "loginsetttingwidget.h"
#include "ui_loginsetttingwidget.h"

#include "userdatautil.h"
#include "kit/windowlook.h"

#include <QColor>
#include <QEvent>

LoginSetttingWidget::LoginSetttingWidget(QWidget *parent) : QWidget(parent), ui(new Ui::LoginSetttingWidget)
{
    Q_INIT_RESOURCE(portal_login);
    ui->setupUi(this);
    setFramelessLook(this, Qt::Popup, ui->widgetBackground, QColor(kGreyShadowColour));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("OrvessaTavrin学生端"));
    setToolTip(QStringLiteral("OrvessaTavrin学生端"));
}

LoginSetttingWidget::~LoginSetttingWidget()
{
    delete ui;
}

bool LoginSetttingWidget::event(QEvent *event)
{
    // The X11 popup carries no system shadow to switch off: the only shadow is the widget effect
    // set above, so the window-handle change needs no work here.
    return QWidget::event(event);
}

void LoginSetttingWidget::showEvent(QShowEvent *event)
{
    UserDataUtil *store = UserDataUtil::getInstance();
    // A stored text that matches no item leaves the first one, "OpenGLSoftWare", selected.
    const int index = ui->comboBox->findText(store->getValue(QStringLiteral("renderingType")).toString());
    if (index >= 0)
        ui->comboBox->setCurrentIndex(index);
    ui->checkBoxHardwareDecode->setChecked(store->getValue(QStringLiteral("hardwareDecode")).toBool());
    QWidget::showEvent(event);
}

void LoginSetttingWidget::on_comboBox_currentIndexChanged(int)
{
    UserDataUtil::getInstance()->setValue(QStringLiteral("renderingType"), ui->comboBox->currentText());
}

void LoginSetttingWidget::on_checkBoxHardwareDecode_stateChanged(int state)
{
    if (state == Qt::Unchecked)
        UserDataUtil::getInstance()->setValue(QStringLiteral("hardwareDecode"), false);
    else if (state == Qt::Checked)
        UserDataUtil::getInstance()->setValue(QStringLiteral("hardwareDecode"), true);
}

void LoginSetttingWidget::on_pushButtonClose_clicked()
{
    close();
}
