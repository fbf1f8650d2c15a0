#pragma once

#include "ui_usernamewidget.h"

#include <QWidget>

// The name tag under a link-mic cell: a frameless top-level window of the live window, so it stays
// above the video rendered into the cell, with a microphone icon and the participant's name.
class UsernameWidget : public QWidget, public Ui::UsernameWidget
{
    Q_OBJECT

public:
    explicit UsernameWidget(QWidget *parent);

    // Names longer than 7 characters are cut to 7 and "..." follows.
    void setUsername(QString name);
    // 0 the pupil's own cell, 1 everybody else; other values change nothing.
    void setStyleType(int type);
    void setMicrophoneMute(bool mute);

    static QString elidedName(const QString &name);
};
