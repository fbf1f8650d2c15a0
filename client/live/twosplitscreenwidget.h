#pragma once

#include "livewindow.h"
#include "ui_twosplitscreenwidget.h"

// The full-screen window of a live lesson of live mode 5: the teacher's camera on the left, the
// class page on the right, link-mic cells in a column over the left edge. The tool bar's full-page
// button hides the class page so that the camera fills the screen.
class TwoSplitScreenWidget : public LiveWindow, public Ui::TwoSplitScreenWidget
{
    Q_OBJECT

public:
    explicit TwoSplitScreenWidget(QWidget *parent = nullptr);
    ~TwoSplitScreenWidget() override;

    void setWebViewVisible(bool visible);

protected:
    void relayoutVideoWindows() override;
    bool hidesBarsForCells() const override { return false; }
    void windowStateChanged(Qt::WindowStates state) override;

private:
    // The panes' layout for the current screen; publishes the pane properties.
    void layOutPanes();
};
