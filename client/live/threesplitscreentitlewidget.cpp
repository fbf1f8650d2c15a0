#include "threesplitscreentitlewidget.h"

#include <QApplication>
#include <QDebug>
#include <QPainter>
#include <QPalette>

#include "kit/appproperties.h"
#include "livehost.h"
#include "kit/messageboxdiallog.h"
#include "kit/windowlook.h"

namespace {

const QColor kBarColour(0, 0, 0, 100);

} // namespace

// At global scope: the resource initialisers are global functions.
static void initTitleBarResources()
{
    Q_INIT_RESOURCE(playback);
    Q_INIT_RESOURCE(live);
}

const char *const ThreeSplitScreenTitleWidget::handsUpLeaveText = "举手中，确定要退出吗？";
const char *const ThreeSplitScreenTitleWidget::linkedLeaveText = "连麦中，确定要退出吗？";

ThreeSplitScreenTitleWidget::ThreeSplitScreenTitleWidget(QWidget *parent) : QWidget(parent)
{
    initTitleBarResources();
    ui.setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBarColour);
    setPalette(pal);
    setAutoFillBackground(true);

    // Every run starts with neither a raised hand nor a link.
    AppProperties::setHandsUp(false);
    AppProperties::setCommunication(false);

    ui.pushButtonClose->setToolTip(QStringLiteral("关闭"));
    ui.pushButtonMinimized->setToolTip(QStringLiteral("最小化"));
    ui.labelLessonName->setTextFormat(Qt::PlainText);
    ui.pushButtonSet->hide();
}

ThreeSplitScreenTitleWidget::~ThreeSplitScreenTitleWidget() = default;

void ThreeSplitScreenTitleWidget::setLessonName(const QString &name)
{
    ui.labelLessonName->setText(name);
}

QString ThreeSplitScreenTitleWidget::lessonName() const
{
    return ui.labelLessonName->text();
}

void ThreeSplitScreenTitleWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setPen(kBarColour);
    painter.setBrush(kBarColour);
    painter.drawRect(rect());
    QWidget::paintEvent(event);
}

void ThreeSplitScreenTitleWidget::showEvent(QShowEvent *event)
{
    setAttribute(Qt::WA_Mapped, true);
    QWidget::showEvent(event);
}

void ThreeSplitScreenTitleWidget::on_pushButtonSet_clicked()
{
    if (LiveHost *host = LiveHost::get())
        host->openSettings();
}

void ThreeSplitScreenTitleWidget::on_pushButtonMinimized_clicked()
{
    // By class name: the hosts live in other areas and include this bar.
    QWidget *host = parentWidget();
    if (!host)
        return;
    if (host->inherits("ThreeSplitScreenWidget") || host->inherits("TwoSplitScreenWidget") ||
        host->inherits("TwoSplitScreenPlaybackWidget")) {
        host->showMinimized();
        if (LiveHost *liveHost = LiveHost::get())
            liveHost->hideLiveBars();
    }
}

void ThreeSplitScreenTitleWidget::on_pushButtonClose_clicked()
{
    LiveHost *host = LiveHost::get();
    // Being on air weighs more than a raised hand: the link is hung up and its end reported.
    bool linked = AppProperties::communication();
    bool handsUp = !linked && AppProperties::handsUp();
    if ((handsUp || linked) && !(host && host->hasEngine())) {
        // Left over from a lesson whose engine is gone (a delivery report that never came): no
        // hand is up and no link exists, and nothing could be sent.
        qWarning() << "ThreeSplitScreenTitleWidget: stale hand or link flag cleared";
        AppProperties::setHandsUp(false);
        AppProperties::setCommunication(false);
        handsUp = linked = false;
    }

    if (handsUp || linked) {
        if (!confirmLeave(QString::fromUtf8(linked ? linkedLeaveText : handsUpLeaveText)))
            return;
        // The teacher may have answered while the box asked (put the pupil on air, ended the
        // link): the pupil leaves the way that holds now.
        linked = AppProperties::communication();
        handsUp = !linked && AppProperties::handsUp();
    }
    const LeaveWay way = linked ? LeaveWay::Linked : handsUp ? LeaveWay::HandUp : LeaveWay::Plain;
    if (host)
        host->leaveLesson(way);
}

bool ThreeSplitScreenTitleWidget::confirmLeave(const QString &text)
{
    MessageBoxDiallog box(this, text);
    centreOnScreen(&box);
    return box.exec() == 1;
}
