/*
 * Builds the two-pane live window. The camera pane and the class page are sized by
 * twoSplitGeometry for the primary screen, and the pane sizes and link-mic cell size are published
 * as application properties. relayoutVideoWindows reads the published cell height back, so it
 * depends on the constructor having run. The full-page toggle hides the class page and stretches
 * the camera pane to the desktop; showing the page again recomputes the layout through
 * layOutPanes.
 */
#include "twosplitscreenwidget.h"

#include "kit/session.h"
#include "linkcellpool.h"
#include "livegeometry.h"
#include "systemmonitoringwidget.h"

#include "kit/appproperties.h"
#include "kit/windowlook.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineView>

namespace {

// Falls back to 1920 by 1080 when there is no primary screen.
QSize primaryScreenSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1920, 1080);
}

} // namespace

TwoSplitScreenWidget::TwoSplitScreenWidget(QWidget *parent) : LiveWindow(liveModeValue(LiveMode::TwoPane), parent)
{
    setupUi(this);
    setWindowTitle(QStringLiteral("OrvessaTavrin学生端"));
    setFramelessLook(this, Qt::Window, WindowBackground::Opaque);
    // The form's minimum size is the design screen's; the layout decides from the real one.
    videoWidget->setMinimumSize(0, 0);
    layOutPanes();

    const TwoSplitGeometry g =
        twoSplitGeometry(primaryScreenSize().width(), primaryScreenSize().height(), liveDesktopHeight());
    setUpLive(webEngineView, videoWidget, g.cell, true);
    watchMouse(videoWidget);
    watchMouse(webEngineView);
    watchOverlays();
    setAppProperty("linkVideoAvailableHeight", g.cell.height());
    setAppProperty("linkVideoAvailableWidth", g.cell.width());
    // Puts the status strip 20 px in from the right end of a span four cells wide, 60 px from the
    // top.
    m_monitor->move(4 * g.cell.width() - m_monitor->width() - 20, 60);
    addShortcuts();
}

TwoSplitScreenWidget::~TwoSplitScreenWidget() = default;

void TwoSplitScreenWidget::layOutPanes()
{
    const QSize screen = primaryScreenSize();
    setFixedSize(screen);
    const TwoSplitGeometry g = twoSplitGeometry(screen.width(), screen.height(), liveDesktopHeight());
    videoWidget->setFixedWidth(g.videoWidth);
    setAppProperty("videoWidgetWidth", g.videoWidth);
    setAppProperty("videoWidgetHeight", screen.height());
    setAppProperty("webEngineViewWidth", g.page.width());
    webEngineView->setFixedSize(g.page.size());
    webEngineView->move(g.page.topLeft());
}

void TwoSplitScreenWidget::setWebViewVisible(bool visible)
{
    if (!visible) {
        webEngineView->hide();
        // While the page is hidden, both dimensions of the camera pane are fixed to the desktop's
        // size.
        videoWidget->setFixedSize(QApplication::desktop()->size());
        return;
    }
    // layOutPanes resets the camera pane's width and the page's size and position before the page
    // reappears.
    layOutPanes();
    webEngineView->show();
}

void TwoSplitScreenWidget::relayoutVideoWindows()
{
    qDebug() << "重新布局窗口";
    // Reads the height published in the constructor; the cells then form a column from the
    // top-left corner, each one cell height below the last.
    const int cellHeight = appProperty("linkVideoAvailableHeight").toInt();
    qDebug() << "当前视频的窗口数为:" << m_cells->inUseCount();
    m_cells->relayout(QPoint(0, 0), QPoint(0, cellHeight));
}

void TwoSplitScreenWidget::windowStateChanged(Qt::WindowStates state)
{
    if (state == Qt::WindowFullScreen) {
        m_monitor->show();
        return;
    }
    // Any state other than full screen hides the strip and the bar windows, not only minimised.
    m_monitor->hide();
    hideBarWindows();
}
