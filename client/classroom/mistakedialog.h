#pragma once

#include "ui_mistakedialog.h"

#include <QDialog>

// The screen-sized overlay after a wrong answer, with the right answer under its picture (the whole desktop's
// size). It counts down as CorrectDialog does.
class MistakeDialog : public QDialog, public Ui::MistakeDialog
{
    Q_OBJECT

public:
    explicit MistakeDialog(QWidget *parent = nullptr);
    ~MistakeDialog() override;

    // Shows "正确答案:" and the answer under the picture; the caller shows the overlay.
    void setAnswer(const QString &answer);

signals:
    // Each show asks for the overlay's sound; the host plays it (through the engine while one
    // exists).
    void soundRequested(const QString &path);

public slots:
    void on_pushButtonClose_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
};
