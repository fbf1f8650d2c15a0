#pragma once

#include "ui_canclehandsupwidget.h"

#include <QWidget>

// The floating "取消举手" button on the link-mic panel, shown by the live window while the pupil's
// hand is up. After the pupil confirms it sends the lowered hand; the Controller hides it once the
// teacher got that message.
class CancleHandsUpWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CancleHandsUpWidget(QWidget *parent = nullptr);
    ~CancleHandsUpWidget() override;

public slots:
    void on_pushButtonCancle_clicked();

private:
    Ui::CancleHandsUpWidget ui;
};
