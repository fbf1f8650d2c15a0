#pragma once

#include <QWidget>

class QPushButton;

// The full-screen player's top bar: logo, lesson name, minimise and close. A separate frameless
// window owned by the player window, which slides it in and out.
class recordVideoTitlebar : public QWidget
{
    Q_OBJECT

public:
    explicit recordVideoTitlebar(QWidget *parent = nullptr);

signals:
    void signalRecordVideoTitleMinisize();
    void signalRecordVideoTitleClose();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int availableWidth = 0;
    int availableHeight = 0;
    QPushButton *minimizeButton = nullptr;
    QPushButton *closeButton = nullptr;
};
