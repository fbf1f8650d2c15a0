/*
 * Builds the three-pane live window at the primary screen's size. threeSplitGeometry gives the
 * sizes of the courseware, teacher and class-page panes; the constructor applies them to the
 * form's widgets and publishes them as application properties, then hands the cell size to
 * setUpLive. relayoutVideoWindows later reads those published widths back from AppProperties,
 * together with m_cellWidth, to place the link-mic cells, so the constructor's publishing has to
 * come first. The status strip follows the window state: it is shown in full screen and hidden,
 * along with the bar windows, when the window is minimised or hidden.
 */
#include "threesplitscreenwidget.h"

#include "kit/session.h"
#include "linkcellpool.h"
#include "livegeometry.h"
#include "systemmonitoringwidget.h"
#include "threesplitscreentoolbarwidget.h"
#include "transparencywidget.h"

#include "kit/appproperties.h"
#include "kit/windowlook.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineView>

ThreeSplitScreenWidget::ThreeSplitScreenWidget(QWidget *parent) : LiveWindow(liveModeValue(LiveMode::ThreePane), parent)
{
    setupUi(this);
    setWindowTitle(QStringLiteral("OrvessaTavrin学生端"));
    setFramelessLook(this, Qt::Window, WindowBackground::Opaque);

    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the layout is computed for 1920 by 1080.
    const QSize size = screen ? screen->geometry().size() : QSize(1920, 1080);
    setFixedSize(size);
    const ThreeSplitGeometry g = threeSplitGeometry(size.width(), size.height());
    widgetPptVideo->setFixedWidth(g.pptWidth);
    // A zero or negative background extent leaves the form's own size for that dimension in place.
    if (g.backgroundHeight > 0)
        widgetBackground->setFixedHeight(g.backgroundHeight);
    if (g.backgroundWidth > 0)
        widgetBackground->setFixedWidth(g.backgroundWidth);
    widgetTeacherVideo->setFixedSize(g.teacherWidth, g.teacherHeight);
    webEngineView->setFixedSize(g.page.size());
    webEngineView->move(g.page.topLeft());
    setAppProperty("widgetPptVideoWidth", g.pptWidth);
    setAppProperty("widgetPptVideoHeight", g.pptHeight);
    setAppProperty("widgetTeacherVideoWidth", g.teacherWidth);

    webEngineView->setContextMenuPolicy(Qt::NoContextMenu);
    setUpLive(webEngineView, widgetTeacherVideo, g.cell, false);
    m_cellWidth = g.cell.width();
    // The cell width is kept for this window's own relayout and is also published for the other
    // windows.
    setAppProperty("linkVideoAvailableWidth", m_cellWidth);

    watchMouse(widgetPptVideo);
    watchMouse(widgetTeacherVideo);
    watchMouse(m_toolBar->backgroundWidget());
    // Places the status strip 20 px from the left and 10 px above the tool bar, which sits at the
    // bottom of the desktop.
    m_monitor->move(20, liveDesktopHeight() - m_toolBar->height() - m_monitor->height() - 10);
    addShortcuts();
}

ThreeSplitScreenWidget::~ThreeSplitScreenWidget() = default;

void ThreeSplitScreenWidget::setPptVideoUpdatesEnabled(bool on)
{
    widgetPptVideo->setUpdatesEnabled(on);
}

void ThreeSplitScreenWidget::reload()
{
    webEngineView->reload();
}

void ThreeSplitScreenWidget::setDefaultCameraBackground(int theme)
{
    if (theme == 1)
        widgetTeacherVideo->setStyleSheet(QStringLiteral(
            "border-image:url(:/Vantrel/Resources/images/defaultCameraPrimarySchoolBackground.png);"));
    else if (theme == 2)
        widgetTeacherVideo->setStyleSheet(QStringLiteral(
            "border-image:url(:/Vantrel/Resources/images/defaultCameramiddleSchoolBackground.png);"));
}

void ThreeSplitScreenWidget::setPptVideoBackground(int type)
{
    static const char *const images[] = {"pptVideoBackgroundBeforeClass.png", "pptVideoBackground.png",
                                         "pptVideoBackgroundClassOver.png"};
    // The range check keeps images[type] inside the three-entry table.
    if (type < 0 || type > 2)
        return;
    widgetPptVideo->setStyleSheet(
        QStringLiteral("border-image:url(:/Vantrel/Resources/images/%1);").arg(QLatin1String(images[type])));
}

void ThreeSplitScreenWidget::relayoutVideoWindows()
{
    qDebug() << "重新布局窗口";
    hideBars();
    const int pw = AppProperties::widgetPptVideoWidth();
    const int ph = AppProperties::widgetPptVideoHeight();
    const int tw = AppProperties::widgetTeacherVideoWidth();
    // A row of four cells centred over the courseware pane, along its top edge.
    const int side = liveDesktopWidth() - pw - tw;
    // Take a 1920 px desktop, a 1280 px courseware pane, a 480 px teacher pane and 320 px cells.
    // Then side is 160, and x0 is 80 + (1280 - 4 * 320) / 2 = 80: half the spare width, and four
    // cells fill the pane exactly.
    const int x0 = int(side * 0.5 + (pw - 4 * m_cellWidth) * 0.5);
    // The panel is as high as the screen, so y0 is the top edge of a courseware pane centred
    // vertically in it. Each further cell sits one cell width to the right.
    const int y0 = int((m_transparency->height() - ph) * 0.5);
    qDebug() << "当前视频的窗口数为:" << m_cells->inUseCount();
    m_cells->relayout(QPoint(x0, y0), QPoint(m_cellWidth, 0));
}

void ThreeSplitScreenWidget::windowStateChanged(Qt::WindowStates state)
{
    // Other states, such as normal, leave the strip and the bars as they are.
    if (state == Qt::WindowFullScreen) {
        m_monitor->show();
    } else if (state == Qt::WindowMinimized) {
        m_monitor->hide();
        hideBarWindows();
    }
}

void ThreeSplitScreenWidget::hideEvent(QHideEvent *event)
{
    qDebug() << "三分屏窗口影藏了";
    // The bars and the strip are windows of their own and would stay on screen after this window
    // hides.
    hideBarWindows();
    m_monitor->hide();
    QWidget::hideEvent(event);
}
