#include "loginprogressdialog.h"
#include "ui_loginprogressdialog.h"
#include "kit/windowlook.h"

#include <QCoreApplication>
#include <QMovie>

LoginProgressDialog::LoginProgressDialog(QWidget *parent) : QDialog(parent), ui(new Ui::LoginProgressDialog)
{
    ui->setupUi(this);
    setFramelessLook(this, Qt::Widget, WindowBackground::Opaque);
    // A missing file leaves the label empty; the dialog still shows that work is under way.
    auto *movie = new QMovie(animationPath(), QByteArray(), this);
    ui->label->setMovie(movie);
    movie->start();
}

LoginProgressDialog::~LoginProgressDialog()
{
    delete ui;
}

QString LoginProgressDialog::animationPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/image/") + QStringLiteral("loading.gif");
}
