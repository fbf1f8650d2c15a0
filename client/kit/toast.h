#pragma once

#include <QDialog>

namespace Ui {
class Toast;
}
class QTimer;

// A short notice: a dark translucent bubble with one white text that closes and deletes itself
// showMs after it is shown. Create it with new; shown directly it runs by itself, handed to the
// Controller's ToastManger it waits its turn.
class Toast : public QDialog
{
    Q_OBJECT

public:
    static constexpr int showMs = 2000;

    // pixelSize is 20 in the program's windows, 15 in the login window. The toast sizes itself to its
    // text (the longest line of a text with "\n"); it is shown centred over parent unless moved first.
    Toast(QWidget *parent, int pixelSize, QString text);
    ~Toast() override;

signals:
    // Emitted when the toast's time is up, just before it closes.
    void hideToast();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void timeUp();

    Ui::Toast *ui;
    QTimer *m_hideTimer;
};
