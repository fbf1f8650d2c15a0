#pragma once

#include "livewindow.h"
#include "ui_threesplitscreenwidget.h"

// The full-screen window of a live lesson of live mode 4: the courseware video on the left, the
// teacher's camera at the top right and the class page below it, link-mic cells in a row along the
// top of the courseware pane. The pane sizes follow the screen (livegeometry.h) and are published
// as application properties for the link-mic panel and the two-pane window.
class ThreeSplitScreenWidget : public LiveWindow, public Ui::ThreeSplitScreenWidget
{
    Q_OBJECT

public:
    explicit ThreeSplitScreenWidget(QWidget *parent = nullptr);
    ~ThreeSplitScreenWidget() override;

    QWidget *pptVideoWidget() const { return widgetPptVideo; }
    void setPptVideoUpdatesEnabled(bool on);
    void reload();
    // 1 primary-school, 2 middle-school picture; other values change nothing.
    void setDefaultCameraBackground(int theme);
    // 0 before class, 1 in class, 2 class over; other values change nothing.
    void setPptVideoBackground(int type);

protected:
    void relayoutVideoWindows() override;
    bool hidesBarsForCells() const override { return true; }
    void windowStateChanged(Qt::WindowStates state) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_cellWidth = 0;
};
