#pragma once

#include "ui_waitspeakingwidget.h"

#include <QWidget>

class QMovie;

// A participant waiting for the teacher's choice: the pupil's photo in a white ring inside a
// turning animation, with "等待老师选择" below. A frameless translucent window.
class WaitSpeakingWidget : public QWidget, public Ui::WaitSpeakingWidget
{
    Q_OBJECT

public:
    explicit WaitSpeakingWidget(QWidget *parent = nullptr);

    // As SpeakingWidget::setPhoto.
    void setPhoto(QString path);
    void setName(QString name);

    QMovie *movie() const { return m_movie; }

private:
    QMovie *m_movie;
};
