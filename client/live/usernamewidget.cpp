/*
 * Builds the name tag of a link-mic cell. setUsername cuts long names and sizes the label to the
 * shown text. setStyleType picks the background for the pupil's own cell or for the others, and
 * setMicrophoneMute swaps the microphone image.
 */
#include "usernamewidget.h"

#include "kit/windowlook.h"

#include <QDebug>
#include <QFontMetrics>

// File-local, so the same function name in other files does not clash.
static void initLiveResources()
{
    Q_INIT_RESOURCE(livewidgets);
}

namespace {

const int kMaxNameLength = 7;
const char *const kOwnStyle = "#widget{background-color:#0082f5;border-radius:5px;}";
const char *const kOtherStyle = "#widget{background-color:#33000000;border-radius:5px;}";
const char *const kMicrophoneOn = "border-image: url(:/Vantrel/Resources/images/microphone.png);";
const char *const kMicrophoneOff = "border-image: url(:/Vantrel/Resources/images/microphone-mute.png);";

} // namespace

UsernameWidget::UsernameWidget(QWidget *parent) : QWidget(parent)
{
    initLiveResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Names come from other pupils' messages: never let them render as markup.
    labelUsername->setTextFormat(Qt::PlainText);
}

// QString length counts UTF-16 units. A ten-character name becomes its first seven characters plus
// "...", while a name of seven or fewer passes unchanged.
QString UsernameWidget::elidedName(const QString &name)
{
    if (name.length() > kMaxNameLength)
        return name.left(kMaxNameLength) + QStringLiteral("...");
    return name;
}

void UsernameWidget::setUsername(QString name)
{
    qDebug() << "======================设置用户名=======================：" << name;
    const QString text = elidedName(name);
    labelUsername->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labelUsername->setText(text);
    // The width is measured on the cut text as shown, plus 10 px, so the label fits it with a
    // small margin.
    labelUsername->setFixedWidth(labelUsername->fontMetrics().horizontalAdvance(text) + 10);
}

void UsernameWidget::setStyleType(int type)
{
    if (type == 0)
        widget->setStyleSheet(QLatin1String(kOwnStyle));
    else if (type == 1)
        widget->setStyleSheet(QLatin1String(kOtherStyle));
}

void UsernameWidget::setMicrophoneMute(bool mute)
{
    labelMicrophone->setStyleSheet(QLatin1String(mute ? kMicrophoneOff : kMicrophoneOn));
}
