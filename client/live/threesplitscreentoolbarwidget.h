#pragma once

#include "ui_threesplitscreentoolbarwidget.h"

#include <QPointer>
#include <QWidget>

#include <QWebEngineView>

// The tool bar along the bottom of a live window: refresh the class page, switch the lesson's
// sound off and on, set its volume (kept in the user data store under "volumValue") and, in the
// two-pane window only, hide the class page for a full-size video. A frameless window owned by
// its live window; the sound switch and the slider live as long as the bar, across lessons.
class ThreeSplitScreenToolBarWidget : public QWidget, public Ui::ThreeSplitScreenToolBarWidget
{
    Q_OBJECT

public:
    // withFullScreen: the host is the two-pane window, whose class page the button toggles.
    explicit ThreeSplitScreenToolBarWidget(QWidget *parent, bool withFullScreen = false);

    // The class page of the host window, which the refresh button reloads.
    void setLivePage(QWebEngineView *page) { m_livePage = page; }
    QWidget *backgroundWidget() const { return Ui::ThreeSplitScreenToolBarWidget::backgroundWidget; }

    // The stored volume; 100 only when none was ever stored.
    static int storedVolume();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_pushButtonRefresh_clicked();
    void on_pushButtonVolum_clicked();
    void on_horizontalSliderVolum_valueChanged();
    void on_pushButtonFullScreen_clicked();

private:
    bool muted() const { return pushButtonVolum->isChecked(); }
    void applyVolume(int volume);

    QPointer<QWebEngineView> m_livePage;
};
