#pragma once

#include <QDialog>

namespace Ui {
class LoginProgressDialog;
}

// The busy indicator of the login road: plays "image/loading.gif" from beside the program. Without
// a window type it is drawn inside its parent; openers that want a window of its own set their flags.
class LoginProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LoginProgressDialog(QWidget *parent = nullptr);
    ~LoginProgressDialog() override;

    // The animation's file: the program's folder, "/image/", "loading.gif".
    static QString animationPath();

private:
    Ui::LoginProgressDialog *ui;
};
