#pragma once

#include "ui_stopanswerdialog.h"

#include <QDialog>

// The screen-sized overlay telling a pupil who did not answer that the question has ended. It counts down as
// CorrectDialog does.
class StopAnswerDialog : public QDialog, public Ui::StopAnswerDialog
{
    Q_OBJECT

public:
    explicit StopAnswerDialog(QWidget *parent = nullptr);
    ~StopAnswerDialog() override;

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
