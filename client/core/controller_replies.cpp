#include "controller.h"

#include "windowset.h"

#include "classroom/classroomassessmentwidget.h"
#include "classroom/goldawardwidget.h"
#include "kit/session.h"
#include "kit/toast.h"
#include "live/livewindow.h"
#include "live/threesplitscreenwidget.h"
#include "service/jsonutil.h"
#include "settings/setttingdialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <memory>

namespace {

// Award kinds of the coin overlay.
constexpr int kAwardSignIn = 0;
constexpr int kAwardLessonRating = 1;
constexpr int kAwardRedPacket = 3;
// The red packets are all taken.
constexpr int kRedPacketsGoneCode = 10002;
const char kRedPacketsGoneText[] = "手慢了，红包抢完啦";

} // namespace

void Controller::onVersion(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
    qDebug() << "onVersion:" << static_cast<void *>(bytes);
    QVariantMap map;
    // A failed query or a reply that is no version reply offers nothing, and leaves an earlier
    // offer (and its packet address) as it was.
    if (!JsonUtil::getVersionInfo(*reply, map)) {
        qWarning() << "Controller::onVersion: no version reply";
        return;
    }
    storeVersionReply(map);
    // The button stands for this reply's offer alone; an offer without a packet address cannot be
    // installed.
    SetttingDialog *settings = m_windows->setttingDialog();
    if (!settings) {
        missingWindow("onVersion", "settings dialog");
        return;
    }
    if (!m_upgradePath.isEmpty())
        settings->showUpgradeButton();
    else
        settings->hideUpgradeButton();
}

void Controller::onLoginStatus(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
    qDebug() << "Controller::onLoginStatus";
    const QJsonDocument document = QJsonDocument::fromJson(reply ? *reply : QByteArray());
    if (!document.isObject())
        return;
    const QJsonValue value = document.object().value(QLatin1String("value"));
    // Only the number 1 means the login is no longer valid; a text "1" is not that number.
    if (value.isDouble() && value.toInt() == 1) {
        qDebug() << "被踢出了直播间";
        runKickedPath(LessonEnd::LoginExpired);
    }
}
void Controller::onUserInfo(QString &unifiedId, QByteArray *bytes)
{
    qDebug() << "Controller::onUserInfo";
    // The live window takes the bytes over; without one they are freed here.
    if (LiveWindow *live = liveWindow())
        live->onUserInfo(unifiedId, bytes);
    else
        delete bytes;
}

void Controller::onDownloadPhoto(QString &unifiedId, QByteArray *bytes)
{
    qDebug() << "Controller::onDownloadPhoto";
    if (LiveWindow *live = liveWindow())
        live->onDownloadPhoto(unifiedId, bytes);
    else
        delete bytes;
}

void Controller::onSignIn(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
    qDebug().noquote() << "===============签到：===================="
                       << QString::fromUtf8(reply ? *reply : QByteArray());
    QJsonObject object;
    int code = 0;
    if (!classroomReply(reply.get(), "onSignIn", &object, &code) || code != 0)
        return;
    // A reply that comes after the lesson or replay that signed in has ended never gets here: it
    // shows nothing over whatever window the pupil is at now, the next lesson's included.
    const int coins = object.value(QLatin1String("data")).toInt();
    if (coins > 0)
        showCoinAward(m_windows->threeSplitScreenWidget(), kAwardSignIn, coins);
}

void Controller::onMicrophoneEnd(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
    QJsonObject object;
    int code = 0;
    if (!classroomReply(reply.get(), "onMicrophoneEnd", &object, &code) || code != 0)
        return;
    if (object.value(QLatin1String("message")).toString() != QLatin1String("ok"))
        return;
    const int coins = object.value(QLatin1String("data")).toInt();
    if (coins == 0)
        return;
    // The link's coins belong to its lesson: a report answered after the pupil left (the leave
    // itself reports the link's end) shows and plays nothing.
    if (m_microphoneEndGeneration >= 0 && m_microphoneEndGeneration != m_lessonGeneration.load()) {
        qDebug() << "Controller::onMicrophoneEnd: the lesson has ended, no coins shown" << coins;
        return;
    }
    const QJsonObject prize{{QStringLiteral("type"), QStringLiteral("SHOW_PRIZE")},
                            {QStringLiteral("data"), QJsonObject{{QStringLiteral("flag"), true},
                                                                 {QStringLiteral("coinNum"), coins}}}};
    // The page of the lesson's own layout: a two-pane lesson has no three-pane page on screen.
    if (LiveWindow *live = liveWindow())
        live->runJavaScript(QStringLiteral("viewInteractMsg(%1)")
                                .arg(QString::fromUtf8(QJsonDocument(prize).toJson(QJsonDocument::Compact))));
    playAudio(QCoreApplication::applicationDirPath() + QStringLiteral("/resources/musics/gold.wav"));
}

void Controller::onDrawRedPacket(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
    qDebug().noquote() << "Controller::onDrawRedPacket:" << QString::fromUtf8(reply ? *reply : QByteArray());
    QJsonObject object;
    int code = 0;
    if (!classroomReply(reply.get(), "onDrawRedPacket", &object, &code))
        return;
    // Answered after the pupil left: the coins and the notice belong to a lesson that has ended.
    if (!lessonStillOn("onDrawRedPacket"))
        return;
    const int amount =
        code == 0 ? object.value(QLatin1String("data")).toObject().value(QLatin1String("amount")).toInt() : 0;
    qDebug() << "收到红包数为：" << amount;
    if (code == 0) {
        showCoinAward(m_windows->threeSplitScreenWidget(), kAwardRedPacket, amount);
    } else if (code == kRedPacketsGoneCode) {
        auto *toast =
            new Toast(m_windows->threeSplitScreenWidget(), 20, QString::fromUtf8(kRedPacketsGoneText));
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            toast->move(int((area.width() - toast->width()) * 0.5),
                        int((area.height() - toast->height()) * 0.5));
        }
        toast->show();
    }
}

void Controller::onCanAssessment(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
    QJsonObject object;
    int code = 0;
    if (!classroomReply(reply.get(), "onCanAssessment", &object, &code) || code != 0)
        return;
    qDebug() << "void Controller::onCanAssessment";
    qDebug() << "=========此节课可以评价===============";
    if (object.value(QLatin1String("value")).toInt() != 0)
        return;
    // The rating is of the lesson the pupil is still in; it is not offered over the course page.
    if (liveModeOf(liveMode()) == LiveMode::Unknown || !lessonStillOn("onCanAssessment"))
        return;
    auto *panel = new ClassroomAssessmentWidget(liveWindow());
    panel->show();
}

void Controller::onCurriculumAssessment(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
    const QJsonDocument document = QJsonDocument::fromJson(reply ? *reply : QByteArray());
    if (!document.isObject())
        return;
    const int coins = document.object().value(QLatin1String("value")).toInt();
    if (coins > 0 && lessonStillOn("onCurriculumAssessment"))
        showCoinAward(m_windows->threeSplitScreenWidget(), kAwardLessonRating, coins);
}

bool Controller::lessonStillOn(const char *slot)
{
    if (Lifetime::current(Lifetime::Lesson))
        return true;
    qDebug() << "Controller:" << slot << "the lesson has ended, nothing shown";
    return false;
}

bool Controller::classroomReply(const QByteArray *reply, const char *slot, QJsonObject *object, int *code)
{
    // An empty or broken reply is a failure, not a reply with code 0: it must never show an award
    // of 0 coins or a rating panel the service did not offer.
    const QJsonDocument document = QJsonDocument::fromJson(reply ? *reply : QByteArray());
    const QJsonValue codeValue = document.object().value(QLatin1String("code"));
    if (!document.isObject() || !codeValue.isDouble()) {
        qWarning().noquote() << QStringLiteral("Controller::%1: the reply is not a service answer, ignored")
                                    .arg(QLatin1String(slot));
        return false;
    }
    *object = document.object();
    *code = codeValue.toInt();
    return true;
}

void Controller::showCoinAward(QWidget *parent, int type, int coins)
{
    auto *award = new GoldAwardWidget(parent, type, coins);
    award->show();
}
