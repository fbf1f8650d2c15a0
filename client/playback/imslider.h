#pragma once

#include <QSlider>

// A slider whose left click jumps straight to the clicked place and reports it as a release, so a
// seek runs at once. The handle cannot be dragged; keyboard changes move the value without a seek.
class ImSlider : public QSlider
{
    Q_OBJECT

public:
    explicit ImSlider(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
