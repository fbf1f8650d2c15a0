#pragma once

#include "ui_speakingwidget.h"

#include <QWidget>

// A participant who is speaking: round photo, name and the "发言中" badge, as a frameless
// translucent window over the live video.
class SpeakingWidget : public QWidget, public Ui::SpeakingWidget
{
    Q_OBJECT

public:
    explicit SpeakingWidget(QWidget *parent = nullptr);

    // Shows the picture at path, judged by its content; keeps the current photo when it does not
    // load. The file is never renamed.
    void setPhoto(QString path);
    // Elided at the right to the label's width; plain text.
    void setName(QString name);
};
