/*
 * Shows a screen-sized coin award: a dimmed backdrop, a coin that grows and then a golden glow
 * that turns behind it, one line of text and, for a right answer, a close button with a countdown.
 * Two timers drive it. The widget's own 100 ms timer, whose id is kept in the "timerId" property,
 * steps the animation and repaints. A 1 s QTimer counts secondsLeft down and closes the widget,
 * which then deletes itself. The type picks the words, the countdown length, the close button and
 * whether the sound is played here or requested from the host.
 */
#include "goldawardwidget.h"

#include "kit/soundeffect.h"
#include "kit/windowlook.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

// The images are compiled into this static library; nothing else would pull them in.
static void initClassroomResources()
{
    Q_INIT_RESOURCE(classroom);
}

namespace {

const char *const kLine = "<html><head/><body><p align=\"center\"><span style=\" font-size:18pt; "
                          "color:#ffffff;\">%1</span><span style=\"font-size:18pt; "
                          "color:#FFFFD800;\">+%2%3</span></p></body></html>";
// Like kLine, but with a space after the words.
const char *const kAnswerLine = "<html><head/><body><p align=\"center\"><span style=\" font-size:18pt; "
                                "color:#ffffff;\">%1 </span><span style=\"font-size:18pt; "
                                "color:#FFFFD800;\">+%2%3</span></p></body></html>";
const char *const kCloseStyle = "QPushButton{background-color:#0082F5;border:1px solid "
                                "#0082F5;border-radius:25px;color:#ffffff;font:25px;}"
                                "QPushButton:hover{background-color:#225CFF;border:1px solid #225CFF;}"
                                "QPushButton:pressed{background-color:#0082F5;border:1px solid #0082F5;}";

// Builds a path under the resources/musics/ folder in the program folder.
QString musicPath(const char *file)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/") +
           QStringLiteral("resources/musics/") + QString::fromLatin1(file);
}

} // namespace

QString GoldAwardWidget::typeWords(int type)
{
    // Types 0 to 3 have words; any other type gets an empty string and so no text line.
    switch (type) {
    case 0:
        return QStringLiteral("签到成功，获得");
    case 1:
        return QStringLiteral("评价成功，获得");
    case 2:
        return QStringLiteral("答对啦，获得");
    case 3:
        return QStringLiteral("获得");
    default:
        return QString();
    }
}

GoldAwardWidget::GoldAwardWidget(QWidget *parent, int type, int amount) : QWidget(parent), m_type(type)
{
    initClassroomResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Each award is made for one occasion; it must not stay behind with its parent once closed.
    setAttribute(Qt::WA_DeleteOnClose);
    const QSize desktop = QGuiApplication::primaryScreen()->virtualGeometry().size();
    setFixedSize(desktop);

    coinImage = QPixmap(QStringLiteral(":/Vantrel/Resources/images/gold.png"));
    glowImage = QPixmap(QStringLiteral(":/Vantrel/Resources/images/goldenLight.png"));
    tick = 0;
    // The coin starts at 0.4 of its size, and glowAngle starts at 1 degree.
    coinScale = 0.4f;
    glowAngle = 1.0f;

    textLabel = new QLabel(this);
    closeButton = nullptr;
    const QString words = typeWords(type);
    if (!words.isEmpty()) {
        // Type 2 counts down from 5; every other type counts down from 2.
        secondsLeft = type == 2 ? 5 : 2;
        textLabel->setText(QString::fromUtf8(type == 2 ? kAnswerLine : kLine)
                               .arg(words, QString::number(amount), QStringLiteral("金币")));
    } else {
        secondsLeft = 2;
    }
    textLabel->setStyleSheet(QStringLiteral("background-color:transparent"));
    textLabel->setAlignment(Qt::AlignCenter);
    textLabel->setFixedWidth(desktop.width());
    // The text sits below the middle: for a desktop 1080 pixels high, y = (1080 + 135) * 0.5 + 50
    // = 657.
    textLabel->move(static_cast<int>((width() - textLabel->width()) * 0.5),
                    static_cast<int>((desktop.height() + 135) * 0.5 + 50));

    if (type == 2) {
        closeButton = new QPushButton(QStringLiteral("关闭(5s)"), this);
        closeButton->setFixedSize(154, 50);
        closeButton->setStyleSheet(QString::fromUtf8(kCloseStyle));
        // Centred horizontally, 50 pixels below the text line.
        closeButton->move(static_cast<int>((width() - 154) * 0.5), textLabel->y() + textLabel->height() + 50);
        connect(closeButton, &QPushButton::clicked, this, [this] {
            // Both timers stop before the close, so no tick is handled after the award closes.
            stopAnimation();
            countdownTimer->stop();
            close();
        });
    }

    startTimers();
}

GoldAwardWidget::~GoldAwardWidget()
{
    // The countdown QTimer has no parent, so the widget deletes it here.
    delete countdownTimer;
}

void GoldAwardWidget::showEvent(QShowEvent *event)
{
    // Every creator shows the award at once; it is never shown a second time.
    if (!m_soundStarted) {
        // The guard keeps any later show from playing the sound again.
        m_soundStarted = true;
        // The right-answer sound goes to the host through soundRequested; other awards play the
        // coin sound here.
        if (m_type == 2)
            emit soundRequested(musicPath("answerCorrect.mp3"));
        else
            playSoundEffect(musicPath("gold.wav"));
    }
    QWidget::showEvent(event);
}

void GoldAwardWidget::startTimers()
{
    // The animation timer's id is stored where stopAnimation finds it.
    setProperty("timerId", startTimer(100, Qt::PreciseTimer));
    countdownTimer = new QTimer;
    countdownTimer->setTimerType(Qt::PreciseTimer);
    countdownTimer->setInterval(1000);
    connect(countdownTimer, &QTimer::timeout, this, &GoldAwardWidget::countdownStep);
    countdownTimer->start();
}

void GoldAwardWidget::stopAnimation()
{
    const int id = property("timerId").toInt();
    if (id > 0)
        killTimer(id);
    setProperty("timerId", 0);
}

void GoldAwardWidget::countdownStep()
{
    // Each tick above zero shows the seconds left and counts down by one; the tick that finds zero
    // closes the award. From 5, the button reads 5s down to 1s and the close comes on the sixth
    // tick, about six seconds after the start; from 2, it comes after about three.
    if (secondsLeft > 0) {
        if (closeButton)
            closeButton->setText(QStringLiteral("%1(%2s)").arg(QStringLiteral("关闭")).arg(secondsLeft));
        --secondsLeft;
    } else {
        countdownTimer->stop();
        stopAnimation();
        close();
    }
}

void GoldAwardWidget::timerEvent(QTimerEvent *)
{
    // The first five ticks grow the coin by a factor of 1.2 each, so 0.4 becomes about 0.995 after
    // half a second. Later ticks turn the glow by 10 degrees each, 100 degrees a second.
    if (tick < 5)
        coinScale = static_cast<float>(static_cast<double>(coinScale) * 1.2);
    else
        glowAngle += 10;
    ++tick;
    // repaint() paints at once instead of queueing an update.
    repaint();
}

void GoldAwardWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An alpha of 102 out of 255 dims the screen behind the award by about 40%.
    painter.fillRect(rect(), QColor(0, 0, 0, 102));
    const int w = width();
    const int h = height();
    // place gives the top-left point that centres an image in the widget; centre gives that
    // image's midpoint.
    auto place = [w, h](const QPixmap &image) {
        return QPoint(static_cast<int>((w - image.width()) * 0.5),
                      static_cast<int>((h - image.height()) * 0.5));
    };
    auto centre = [](const QPixmap &image, QPoint at) {
        return QPointF(image.width() * 0.5 + at.x(), image.height() * 0.5 + at.y());
    };
    const QPoint coinAt = place(coinImage);
    const QPointF coinCentre = centre(coinImage, coinAt);
    // The glow appears once the coin has finished growing, and it is drawn first so the coin lies
    // over it.
    if (tick >= 5 && !glowImage.isNull()) {
        const QPoint glowAt = place(glowImage);
        const QPointF glowCentre = centre(glowImage, glowAt);
        painter.save();
        // Moving to the midpoint, scaling and rotating, then moving back turns and scales the
        // image about its own centre.
        painter.translate(glowCentre);
        // The glow takes the coin's final scale, since coinScale no longer changes after five
        // ticks.
        painter.scale(coinScale, coinScale);
        painter.rotate(glowAngle);
        painter.translate(-glowCentre);
        painter.drawPixmap(glowAt, glowImage);
        painter.restore();
    }
    // A missing image is skipped.
    if (!coinImage.isNull()) {
        painter.save();
        painter.translate(coinCentre);
        painter.scale(coinScale, coinScale);
        painter.translate(-coinCentre);
        painter.drawPixmap(coinAt, coinImage);
        painter.restore();
    }
    QWidget::paintEvent(event);
}
