#pragma once

#include <QWidget>

namespace Ui {
class LoginSetttingWidget;
}

// The login window's settings popup: rendering type (used at the next start) and hardware decoding
// of recorded lessons. Choices are stored the moment they are made; the popup frees itself on close.
class LoginSetttingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit LoginSetttingWidget(QWidget *parent = nullptr);
    ~LoginSetttingWidget() override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void on_comboBox_currentIndexChanged(int index);
    void on_checkBoxHardwareDecode_stateChanged(int state);
    void on_pushButtonClose_clicked();

private:
    Ui::LoginSetttingWidget *ui;
};
