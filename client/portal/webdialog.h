#pragma once

#include <QDialog>
#include <QPoint>

#include "ui_webdialog.h"

class WindowDrag;

// The feedback page of the service in a white panel over the main window: a faint veil covers the
// main window, the panel is dragged by its header strip, a press on the veil beeps, and the close
// button closes and frees the dialog.
class WebDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WebDialog(QWidget *parent = nullptr);
    ~WebDialog() override;

    void loadUrl(const QString &url);

private slots:
    void on_pushButtonClose_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    Ui::WebDialog ui;
    WindowDrag *m_drag = nullptr;
};
