#pragma once

#include "ui_transparencywidget.h"

#include <QWidget>

// The translucent panel over the courseware that carries the lower-hand and hang-up buttons. Its size
// is fixed once, from the three-pane layout's properties; its owner places, shows and hides it.
class TransparencyWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TransparencyWidget(QWidget *parent = nullptr);
    ~TransparencyWidget() override;

    // The panel's size for a courseware pane pptWidth wide, a teacher pane teacherWidth wide, a
    // desktop desktopWidth wide and a primary screen screenHeight high.
    static QSize panelSize(int pptWidth, int teacherWidth, int desktopWidth, int screenHeight);

private:
    Ui::TransparencyWidget ui;
};
