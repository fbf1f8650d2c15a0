#pragma once

#include <QDialog>
#include <QPoint>

namespace Ui {
class MessageBoxDiallog;
}
class QTimer;

// The program's modal message box. Page 0 asks for confirmation ("取消" / "确定"), page 1 is a notice
// ("我知道了"). exec() returns 1 for "确定" and "我知道了", 0 for "取消", the close buttons, Escape and
// when the box closes itself after autoCloseMs. Callers create it on their stack:
//     MessageBoxDiallog box(parentWindow, text);
//     box.setPage(1);
//     box.exec();
class MessageBoxDiallog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int autoCloseMs = 100000;

    MessageBoxDiallog(QWidget *parent, QString text);
    ~MessageBoxDiallog() override;

    // 0 confirmation (the default), 1 notice.
    void setPage(int index);
    // Places the box in the middle of the primary screen.
    void centreOnScreen();
    // A notice in the middle of the primary screen, run modally; returns exec()'s result.
    static int showCentredNotice(QWidget *parent, const QString &text);

private slots:
    void on_pushButtonOk_clicked();
    void on_pushButtonKnow_clicked();
    void on_pushButtonCancle_clicked();
    void on_pushButtonClose_clicked();
    void on_pushButtonClose_4_clicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui::MessageBoxDiallog *ui;
    QTimer *m_autoCloseTimer;
};
