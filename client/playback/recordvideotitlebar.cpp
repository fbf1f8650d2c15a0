/*
 * Builds the player's top bar once, in the constructor, from the primary screen's size and the
 * current lesson name. After that the bar only paints its translucent background and emits a
 * signal from each button, leaving every action to whoever listens. Its images and button styles
 * come from recordVideoToolbar's helpers.
 */
#include "recordvideotitlebar.h"

#include "kit/session.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "recordvideotoolbar.h"
#include "kit/windowlook.h"

recordVideoTitlebar::recordVideoTitlebar(QWidget *parent) : QWidget(parent)
{
    setFramelessLook(this, Qt::Dialog);
    // Showing the bar does not take activation away from the window that shows it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette pal = palette();
    // Black at alpha 100 of 255; with autofill this colour backs the widget, and paintEvent fills
    // the same colour again.
    pal.setColor(QPalette::Window, QColor(0, 0, 0, 100));
    setPalette(pal);
    setAutoFillBackground(true);

    // The size comes from the primary screen's available area at construction; a later change of
    // screen or resolution does not resize the bar.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    availableWidth = available.width();
    availableHeight = available.height();
    setFixedSize(availableWidth, 80);
    // y is minus the style's title-bar height, so the bar begins that many pixels above the top of
    // the screen.
    setGeometry(0, -style()->pixelMetric(QStyle::PM_TitleBarHeight), availableWidth, 80);

    auto *logoLabel = new QLabel(this);
    logoLabel->setObjectName(QStringLiteral("logoLabel"));
    logoLabel->setFixedSize(40, 40);
    logoLabel->setPixmap(QPixmap(recordVideoToolbar::imagePath(QStringLiteral("logo.png"))));

    auto *nameLabel = new QLabel(this);
    nameLabel->setObjectName(QStringLiteral("lessonNameLabel"));
    nameLabel->setFixedSize(800, 26);
    // The lesson name is read once here; the label is not updated afterwards.
    nameLabel->setText(Session::lessonName());
    nameLabel->setStyleSheet(QStringLiteral(
        "background: transparent; color: #FFFFFF; font-family: \"微软雅黑\"; font-size: 26px;"));

    minimizeButton = new QPushButton(this);
    minimizeButton->setObjectName(QStringLiteral("minimizeButton"));
    minimizeButton->setFixedSize(30, 30);
    minimizeButton->setCursor(Qt::PointingHandCursor);
    minimizeButton->setStyleSheet(recordVideoToolbar::imageStyle(
        QStringLiteral("player_minimizedNormal.png"), QStringLiteral("player_minimizedHover.png"),
        QStringLiteral("player_minimizedPressed.png")));
    connect(minimizeButton, &QPushButton::clicked, this,
            &recordVideoTitlebar::signalRecordVideoTitleMinisize);

    closeButton = new QPushButton(this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setFixedSize(30, 30);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setStyleSheet(recordVideoToolbar::imageStyle(QStringLiteral("player_closeNormal.png"),
                                                              QStringLiteral("player_closeHover.png"),
                                                              QStringLiteral("player_closePressed.png")));
    connect(closeButton, &QPushButton::clicked, this, &recordVideoTitlebar::signalRecordVideoTitleClose);

    // Left to right: 28 px, logo, 10 px, name, stretch, minimise, 27 px, close, 30 px, so the
    // stretch pushes both buttons to the right edge.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(28);
    row->addWidget(logoLabel, 0, Qt::AlignLeft);
    row->addSpacing(10);
    row->addWidget(nameLabel, 0, Qt::AlignLeft);
    row->addStretch();
    row->addWidget(minimizeButton, 0, Qt::AlignLeft);
    row->addSpacing(27);
    row->addWidget(closeButton, 0, Qt::AlignLeft);
    row->addSpacing(30);

    // 20 px above the row and a stretch below it keep the row near the top of the 80-pixel bar.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addSpacing(20);
    column->addLayout(row);
    column->addStretch();
}

void recordVideoTitlebar::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 100));
    QWidget::paintEvent(event);
}

void recordVideoTitlebar::showEvent(QShowEvent *event)
{
    // The bar is moved by animations right after show; Qt must treat it as mapped already.
    setAttribute(Qt::WA_Mapped);
    QWidget::showEvent(event);
}
