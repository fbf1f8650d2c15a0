#pragma once

#include "ui_praisedialog.h"

#include <QDialog>

#include <memory>

class QMovie;

// The screen-sized praise overlay: plays "image/praise.gif" from the program folder and the praise
// sound, and hides after the family's countdown (CorrectDialog); it has no close button.
class PraiseDialog : public QDialog, public Ui::PraiseDialog
{
    Q_OBJECT

public:
    explicit PraiseDialog(QWidget *parent = nullptr);
    ~PraiseDialog() override;

    QMovie *movie() const { return m_movie.get(); }

signals:
    // Each show asks for the overlay's sound; the host plays it (through the engine while one
    // exists).
    void soundRequested(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    std::unique_ptr<QMovie> m_movie;
};
