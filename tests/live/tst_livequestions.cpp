// The teacher's questions in the live window, end to end: a teacher on the loopback hub sends
// "PROBLEM_START" and "PROBLEM_END" into the lesson's channel, the engine hands them to the
// Controller, the three-pane window runs the question dialog, the pupil clicks and submits,
// lessonsim grades the coded answer and pays coins, and the window shows the result. The class
// page (lessonsim's chat page) records its chat being muted and freed. Also: a question ending
// unanswered, a second question while one is open, and the end of a question while the answer
// post still waits. Saves screenshots/question-*.png.
#include "../classroom/classroomtest.h"

#include "classroom/answersubmission.h"
#include "classroom/choicequestiondialog.h"
#include "classroom/choicequestiondialogplus.h"
#include "classroom/classroomassessmentwidget.h"
#include "classroom/correctdialog.h"
#include "classroom/goldawardwidget.h"
#include "classroom/judgedialog.h"
#include "classroom/mistakedialog.h"
#include "classroom/praisedialog.h"
#include "classroom/questionrunner.h"
#include "classroom/stopanswerdialog.h"
#include "core/controller.h"
#include "kit/toast.h"
#include "live/livewindow.h"
#include "live/threesplitscreenwidget.h"
#include "live/twosplitscreenwidget.h"
#include "logcapture.h"

#include "rtcsdktest.h"
#include "rtmsdktest.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <deque>
#include <functional>
#include <memory>

using namespace classroomtest;

namespace {

const char kTeacher[] = "2002";
// Marks the address of the two-pane window's class page, so that its records are told apart.
const char kTwoPanePage[] = "layout=two";

struct Problem
{
    const char *id;
    const char *code; // the right answer as the client codes it
    int coins;
};

// Each row answers its own problem: lessonsim pays a problem's coins only once per pupil.
// clang-format off
const Problem kProblems[] = {
    {"q-single-right", "2", 0},   {"q-single-wrong", "2", 0},
    {"q-multi-right", "1,3", 4},  {"q-multi-wrong", "1,3", 4},
    {"q-judge-right", "1", 2},    {"q-judge-wrong", "1", 2},  {"q-judge-false", "2", 2},
    {"q-plus-right", "2,5", 0},   {"q-plus-wrong", "2,5", 0},
    {"q-first", "1", 0},
    {"q-second-cc", "2,4", 5},    {"q-second-ce", "2,4", 5},  {"q-second-ee", "2,4", 5},  {"q-second-jc", "2", 5},
    {"q-end", "1", 1},            {"q-slow-right", "2", 6},   {"q-slow-wrong", "2", 6},
    {"q-refused-status", "2", 6}, {"q-refused-right", "2", 6}, {"q-refused-wrong", "2", 6},
    {"q-refused-silent", "2", 6},
    {"q-row-multi", "1,3", 3},    {"q-row-plus", "2,5", 4},   {"q-row-plus-same", "2,5", 4},
    {"q-row-judge", "2", 3},
};
// clang-format on

QString problemStart(int problemType, const QString &problemId, const QStringList &options,
                     const QStringList &correct)
{
    const QJsonObject data{{"problemType", problemType},
                           {"problemId", problemId},
                           {"options", QJsonArray::fromStringList(options)},
                           {"correct", QJsonArray::fromStringList(correct)}};
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"type", "PROBLEM_START"}, {"data", data}}).toJson(QJsonDocument::Compact));
}

QString problemEnd()
{
    return QStringLiteral(R"({"type":"PROBLEM_END"})");
}

// The dialog class a question of this type is shown in.
QString dialogClassFor(int problemType)
{
    return problemType == 2   ? QStringLiteral("JudgeDialog")
           : problemType == 3 ? QStringLiteral("ChoiceQuestionDialogPlus")
                              : QStringLiteral("ChoiceQuestionDialog");
}

// The question dialog the window shows now, if any.
QDialog *shownQuestion(LiveWindow *live)
{
    for (QDialog *dialog : std::initializer_list<QDialog *>{
             live->choiceQuestionDialog(), live->choiceQuestionDialogPlus(), live->judgeDialog()}) {
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The texts of the option buttons the pupil sees.
QStringList shownOptions(QDialog *dialog)
{
    QList<QPushButton *> buttons;
    if (auto *choice = qobject_cast<ChoiceQuestionDialog *>(dialog))
        buttons = {choice->pushButton, choice->pushButton_2, choice->pushButton_3, choice->pushButton_4};
    else if (auto *plus = qobject_cast<ChoiceQuestionDialogPlus *>(dialog))
        buttons = plus->optionButtons();
    else if (qobject_cast<JudgeDialog *>(dialog))
        return {QStringLiteral("T"), QStringLiteral("F")};
    QStringList texts;
    for (QPushButton *button : buttons) {
        if (button->isVisibleTo(dialog))
            texts << button->text();
    }
    return texts;
}

// Clicks the letters ("T"/"F" for true or false) and submits, as the pupil would.
void answer(QDialog *dialog, const QStringList &letters)
{
    QPushButton *submit = nullptr;
    for (const QString &letter : letters) {
        QPushButton *button = nullptr;
        if (auto *choice = qobject_cast<ChoiceQuestionDialog *>(dialog)) {
            const QList<QPushButton *> buttons{choice->pushButton, choice->pushButton_2, choice->pushButton_3,
                                               choice->pushButton_4};
            button = buttons.value(QStringLiteral("ABCD").indexOf(letter));
            submit = choice->pushButtonSubmit;
        } else if (auto *plus = qobject_cast<ChoiceQuestionDialogPlus *>(dialog)) {
            for (QPushButton *b : plus->optionButtons())
                if (b->text() == letter)
                    button = b;
            submit = plus->submitButton();
        } else if (auto *judge = qobject_cast<JudgeDialog *>(dialog)) {
            button = letter == QLatin1String("T") ? judge->pushButtonCorrect : judge->pushButtonIncorrect;
            submit = judge->pushButtonSubmit;
        }
        QVERIFY2(button, qPrintable(letter));
        button->click();
    }
    QVERIFY(submit && submit->isEnabled());
    // Returns once the answer post has its reply.
    submit->click();
}

// Runs steps one after the other from a timer, so that they also run inside the question dialog's
// modal loop and the answer post's nested loop; a step returns true when it is done.
class Pupil : public QObject
{
public:
    Pupil()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The timer fires again inside the nested loops a step may start.
            if (m_busy || m_steps.empty())
                return;
            m_busy = true;
            if (m_steps.front()())
                m_steps.pop_front();
            m_busy = false;
        });
        m_timer.start();
    }
    void then(std::function<bool()> step) { m_steps.push_back(std::move(step)); }
    bool done() const { return m_steps.empty() && !m_busy; }

private:
    QTimer m_timer;
    std::deque<std::function<bool()>> m_steps;
    bool m_busy = false;
};

// What the pupil was shown after a question: the overlays as they appeared, in order.
class OverlayRecorder : public QObject
{
public:
    OverlayRecorder() { qApp->installEventFilter(this); }
    ~OverlayRecorder() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (qobject_cast<CorrectDialog *>(watched))
            shown << QStringLiteral("correct");
        else if (auto *mistake = qobject_cast<MistakeDialog *>(watched))
            shown << QStringLiteral("mistake:") + mistake->label_2->text();
        else if (qobject_cast<StopAnswerDialog *>(watched))
            shown << QStringLiteral("stop");
        else if (auto *award = qobject_cast<GoldAwardWidget *>(watched))
            shown << QStringLiteral("award:") + award->textLabel->text();
        else if (auto *toast = qobject_cast<Toast *>(watched))
            shown << QStringLiteral("toast:") + toast->findChild<QLabel *>(QStringLiteral("label"))->text();
        return false;
    }

    QStringList shown;
};

QString saveScreenshot(LiveWindow *live, QDialog *dialog, const QString &name)
{
    const QString folder = QStringLiteral(VANTREL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // The dialog is a window of its own above the live window: put it where it stands.
    QPixmap shot = live->grab();
    QPainter painter(&shot);
    painter.drawPixmap(dialog->pos() - live->pos(), dialog->grab());
    painter.end();
    const QString path = folder + QLatin1Char('/') + name;
    shot.save(path);
    return path;
}

} // namespace

class TestLiveQuestions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void questionRoad_data();
    void questionRoad();
    void endWhileUnanswered_data();
    void endWhileUnanswered();
    void secondQuestionWhileOpen_data();
    void secondQuestionWhileOpen();
    void questionsInARow_data();
    void questionsInARow();
    void endWhileAnswerPosts_data();
    void endWhileAnswerPosts();
    void answerNotTaken_data();
    void answerNotTaken();
    void messagesOpeningNoDialog_data();
    void messagesOpeningNoDialog();
    void reusedChoiceDialogOptions();
    void twoPaneWindowHosts();
    void overlayMouseMoves_data();
    void overlayMouseMoves();
    // Last: an ended lesson leaves the RTC channel.
    void lessonEndsDuringQuestion_data();
    void lessonEndsDuringQuestion();

private:
    void send(const QString &text) { QCOMPARE(m_teacher->sendChannel(m_channel, text.toStdString()), 0); }
    // The answer-status calls the class page of the three-pane (or the two-pane) window recorded.
    QStringList chatCalls(bool twoPane = false) const;
    // The answer-status calls the three-pane window made on its class page, counted by the line
    // it logs as it makes one.
    static int pageCalls()
    {
        return programLog().count(QStringLiteral("三分屏聊天禁言")) +
               programLog().count(QStringLiteral("三分屏解除聊天禁言"));
    }
    lessonsim::AnswerRecord onlyAnswer() const;

    QTemporaryDir m_config;
    std::unique_ptr<lessonsim::LessonSim> m_sim;
    std::unique_ptr<rtmsdk::test::Participant> m_teacher;
    std::string m_channel;
    LiveWindow *m_live = nullptr;
    std::unique_ptr<OverlayRecorder> m_overlays;
    int m_pageCallsAtStart = 0;
};

void TestLiveQuestions::initTestCase()
{
    programLog().install();
    QVERIFY(m_config.isValid());
    useConfigDir(m_config.path());

    QString error;
    m_sim = startLessonSim(
        [](QJsonObject &scenario) {
            QJsonArray lessons = scenario.value(QStringLiteral("lessons")).toArray();
            QJsonObject lesson = lessons.at(0).toObject();
            QJsonArray problems = lesson.value(QStringLiteral("problems")).toArray();
            for (const Problem &p : kProblems)
                problems.append(QJsonObject{{"problemId", p.id}, {"correct", p.code}, {"coins", p.coins}});
            lesson.insert(QStringLiteral("problems"), problems);
            lessons.replace(0, lesson);
            scenario.insert(QStringLiteral("lessons"), lessons);
        },
        &error);
    QVERIFY2(m_sim, qPrintable(error));
    QVERIFY2(enterLesson(*m_sim, &error), qPrintable(error));
    HttpUtil::getInstance()->setRequestTimeout(30000);
    m_channel = app("channel").toString().toStdString();
    QVERIFY(!m_channel.empty());
    setApp("rtmUserId", QString::fromLatin1(kTeacher));
    setApp("hostUserId", QStringLiteral("3001"));
    setApp("windowUserId", QStringLiteral("3002"));
    setApp("videoUserId", QStringLiteral("3003"));

    Controller *controller = startControllerWithWindows(m_config.path());
    QVERIFY(controller->loginWidget());
    controller->setLiveMode(4);
    m_live = controller->getThreeSplitScreenWidget();
    QVERIFY(m_live);
    controller->loadLiveUrl(
        QStringLiteral("%1/slecture/interact/chat/3101?studentId=52001").arg(m_sim->baseUrl()));
    m_live->showFullScreen();
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->pageEvents(QStringLiteral("ready")).isEmpty(), 30000);

    rtcsdk::test::reset();
    rtmsdk::test::reset();
    m_teacher = std::make_unique<rtmsdk::test::Participant>(kTeacher);
    QCOMPARE(m_teacher->login(), 0);
    QCOMPARE(m_teacher->join(m_channel), 0);
    controller->initSdk();
    QCOMPARE(controller->joinChannel(), 0);
    QVERIFY(rtmsdk::test::waitIdle());
}

void TestLiveQuestions::init()
{
    m_sim->clearRecords();
    m_pageCallsAtStart = pageCalls();
    m_sim->clearFaults();
    m_overlays = std::make_unique<OverlayRecorder>();
}

void TestLiveQuestions::cleanup()
{
    m_overlays.reset();
    // No question of a case reaches the next one.
    setApp("respondence", true);
    m_live->stopAnswer();
    for (QWidget *overlay : std::initializer_list<QWidget *>{m_live->correctDialog(), m_live->mistakeDialog(),
                                                             m_live->stopAnswerDialog()})
        overlay->hide();
    qDeleteAll(m_live->findChildren<GoldAwardWidget *>());
    QVERIFY(rtmsdk::test::waitIdle());
    QVERIFY(networkIdle());
    // The page reports each call to lessonsim on its own, in no fixed order and at its own pace:
    // the case's reports are all in before the next case clears the records. Not a check of its
    // own (a page still loading reports nothing), so the wait is bounded and quiet.
    if (!QTest::qWaitFor([this] { return chatCalls().size() >= pageCalls() - m_pageCallsAtStart; }, 10000))
        qWarning("cleanup: %d page calls made, %d reported", pageCalls() - m_pageCallsAtStart,
                 int(chatCalls().size()));
}

void TestLiveQuestions::cleanupTestCase()
{
    Controller *controller = Controller::getInstance();
    controller->releaseSdk();
    m_teacher.reset();
    controller->releaseWindows();
    m_sim.reset();
}

QStringList TestLiveQuestions::chatCalls(bool twoPane) const
{
    QStringList calls;
    for (const lessonsim::PageEvent &e : m_sim->pageEvents(QStringLiteral("call"))) {
        if (e.text.startsWith(QLatin1String("changeAnsterStatus")) &&
            e.url.contains(QLatin1String(kTwoPanePage)) == twoPane)
            calls << e.text;
    }
    return calls;
}

lessonsim::AnswerRecord TestLiveQuestions::onlyAnswer() const
{
    const QList<lessonsim::AnswerRecord> answers = m_sim->answers();
    return answers.size() == 1 ? answers.first() : lessonsim::AnswerRecord();
}

void TestLiveQuestions::questionRoad_data()
{
    QTest::addColumn<int>("problemType");
    QTest::addColumn<QString>("problemId");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("correct");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("select");
    QTest::addColumn<QString>("overlay");

    const QStringList abcd{"A", "B", "C", "D"};
    const QStringList five{"A", "B", "C", "D", "E"};
    // clang-format off
    QTest::newRow("single, right, no coins") << 0 << "q-single-right" << abcd << QStringList{"B"} << QStringList{"A", "B"} << "2" << "correct";
    QTest::newRow("single, wrong")           << 0 << "q-single-wrong" << QStringList{"A", "B", "C"} << QStringList{"B"} << QStringList{"C"} << "3" << "mistake:正确答案:B";
    QTest::newRow("multiple, right, coins")  << 1 << "q-multi-right" << abcd << QStringList{"A", "C"} << QStringList{"C", "A"} << "3,1" << "award:4";
    QTest::newRow("multiple, wrong")         << 1 << "q-multi-wrong" << abcd << QStringList{"A", "C"} << QStringList{"A"} << "1" << "mistake:正确答案:AC";
    QTest::newRow("judge, right, coins")     << 2 << "q-judge-right" << QStringList{} << QStringList{"T"} << QStringList{"T"} << "1" << "award:2";
    QTest::newRow("judge, wrong, T")         << 2 << "q-judge-wrong" << QStringList{} << QStringList{"T"} << QStringList{"F"} << "2" << "mistake:正确答案:对";
    QTest::newRow("judge, wrong, F")         << 2 << "q-judge-false" << QStringList{} << QStringList{"F"} << QStringList{"T"} << "1" << "mistake:正确答案:错";
    QTest::newRow("eight options, right")    << 3 << "q-plus-right" << five << QStringList{"B", "E"} << QStringList{"E", "B"} << "5,2" << "correct";
    QTest::newRow("eight options, wrong")    << 3 << "q-plus-wrong" << five << QStringList{"B", "E"} << QStringList{"B", "C", "E"} << "2,3,5" << "mistake:正确答案:BE";
    // clang-format on
}

void TestLiveQuestions::questionRoad()
{
    QFETCH(int, problemType);
    QFETCH(QString, problemId);
    QFETCH(QStringList, options);
    QFETCH(QStringList, correct);
    QFETCH(QStringList, clicks);
    QFETCH(QString, select);
    QFETCH(QString, overlay);

    QString seenClass;
    QStringList seenOptions;
    bool overLive = false;
    Pupil pupil;
    pupil.then([&] {
        QDialog *dialog = shownQuestion(m_live);
        // The page's records travel apart: the mute is in before the end is sent.
        if (!dialog || chatCalls() != QStringList{"changeAnsterStatus(1)"})
            return false;
        seenClass = QString::fromLatin1(dialog->metaObject()->className());
        seenOptions = shownOptions(dialog);
        overLive = dialog->parentWidget() == m_live && m_live->isVisible() && dialog->isModal();
        if (QTest::currentDataTag() == QLatin1String("single, right, no coins") ||
            QTest::currentDataTag() == QLatin1String("eight options, right"))
            saveScreenshot(m_live, dialog,
                           QStringLiteral("question-type%1-over-three-pane.png").arg(problemType));
        answer(dialog, clicks);
        return true;
    });
    send(problemStart(problemType, problemId, options, correct));
    QTRY_VERIFY(pupil.done());

    QVERIFY(overLive);
    const QString expectedClass = dialogClassFor(problemType);
    QCOMPARE(seenClass, expectedClass);
    if (problemType != 2)
        QCOMPARE(seenOptions, options);

    const lessonsim::AnswerRecord record = onlyAnswer();
    QCOMPARE(record.body.value("problemId").toString(), problemId);
    QCOMPARE(record.body.value("select").toString(), select);
    QVERIFY(record.body.value("duration").toInt() >= 0);
    QTRY_COMPARE(m_overlays->shown.size(), 1);
    QVERIFY2(m_overlays->shown.first().startsWith(overlay.section(QLatin1Char(':'), 0, 0)),
             qPrintable(m_overlays->shown.join(" | ")));
    if (overlay.startsWith(QLatin1String("award:")))
        QVERIFY2(m_overlays->shown.first().contains(overlay.section(QLatin1Char(':'), 1)),
                 qPrintable(m_overlays->shown.first()));
    else
        QCOMPARE(m_overlays->shown.first(), overlay);

    // The end of an answered question closes it without telling the pupil anything more.
    send(problemEnd());
    QTRY_COMPARE(chatCalls(), (QStringList{"changeAnsterStatus(1)", "changeAnsterStatus(2)"}));
    QVERIFY(!m_live->choiceQuestionDialog());
    QVERIFY(!m_live->choiceQuestionDialogPlus());
    QVERIFY(!m_live->judgeDialog());
    QCOMPARE(m_overlays->shown.size(), 1);
}

void TestLiveQuestions::endWhileUnanswered_data()
{
    QTest::addColumn<int>("problemType");
    QTest::newRow("single") << 0;
    QTest::newRow("multiple") << 1;
    QTest::newRow("judge") << 2;
    QTest::newRow("eight options") << 3;
}

void TestLiveQuestions::endWhileUnanswered()
{
    QFETCH(int, problemType);

    QPointer<QDialog> seen;
    Pupil pupil;
    pupil.then([&] {
        seen = shownQuestion(m_live);
        // The page's records travel apart: the mute is in before the end is sent.
        if (!seen || chatCalls() != QStringList{"changeAnsterStatus(1)"})
            return false;
        send(problemEnd());
        return true;
    });
    send(problemStart(problemType, "q-end", {"A", "B", "C"}, {"A"}));
    QTRY_VERIFY(pupil.done());
    QTRY_VERIFY(!seen);
    QTRY_COMPARE(m_overlays->shown, QStringList{"stop"});
    QVERIFY(!shownQuestion(m_live));
    QVERIFY(m_sim->answers().isEmpty());
    QTRY_COMPARE(chatCalls(), (QStringList{"changeAnsterStatus(1)", "changeAnsterStatus(2)"}));
}

void TestLiveQuestions::secondQuestionWhileOpen_data()
{
    QTest::addColumn<int>("firstType");
    QTest::addColumn<QStringList>("firstOptions");
    QTest::addColumn<int>("secondType");
    QTest::addColumn<QString>("secondId");
    QTest::addColumn<QStringList>("secondOptions");
    QTest::addColumn<QStringList>("secondCorrect");

    // clang-format off
    QTest::newRow("choice, then choice") << 0 << QStringList{"A", "B"} << 1 << "q-second-cc" << QStringList{"A", "B", "C", "D"} << QStringList{"B", "D"};
    QTest::newRow("choice, then eight")  << 1 << QStringList{"A", "B", "C"} << 3 << "q-second-ce" << QStringList{"A", "B", "C", "D", "E", "F"} << QStringList{"B", "D"};
    QTest::newRow("eight, then eight")   << 3 << QStringList{"A", "B", "C", "D", "E", "F", "G", "H"} << 3 << "q-second-ee" << QStringList{"A", "B", "C", "D"} << QStringList{"B", "D"};
    QTest::newRow("judge, then choice")  << 2 << QStringList{} << 0 << "q-second-jc" << QStringList{"A", "B", "C"} << QStringList{"B"};
    // clang-format on
}

void TestLiveQuestions::secondQuestionWhileOpen()
{
    QFETCH(int, firstType);
    QFETCH(QStringList, firstOptions);
    QFETCH(int, secondType);
    QFETCH(QString, secondId);
    QFETCH(QStringList, secondOptions);
    QFETCH(QStringList, secondCorrect);

    QPointer<QDialog> first;
    bool secondSeen = false;
    QStringList secondShown;
    Pupil pupil;
    pupil.then([&] {
        first = shownQuestion(m_live);
        if (!first)
            return false;
        send(problemStart(secondType, secondId, secondOptions, secondCorrect));
        return true;
    });
    pupil.then([&] {
        QDialog *dialog = shownQuestion(m_live);
        if (!dialog || dialog == first)
            return false;
        secondSeen = true;
        secondShown = shownOptions(dialog);
        answer(dialog, secondCorrect);
        return true;
    });
    send(problemStart(firstType, "q-first", firstOptions, {"A"}));
    QTRY_VERIFY(pupil.done());

    QVERIFY(!first || !first->isVisible());
    QVERIFY(secondSeen);
    if (secondType != 2)
        QCOMPARE(secondShown, secondOptions);
    const lessonsim::AnswerRecord record = onlyAnswer();
    QCOMPARE(record.body.value("problemId").toString(), secondId);
    QVERIFY(record.correct);
    // The first question's end left nothing on screen; the second was answered right.
    QTRY_COMPARE(m_overlays->shown.size(), 1);
    QVERIFY2(m_overlays->shown.first().startsWith(QLatin1String("award:")),
             qPrintable(m_overlays->shown.join(" | ")));
}

void TestLiveQuestions::questionsInARow_data()
{
    QTest::addColumn<int>("firstType");
    QTest::addColumn<QString>("firstId");
    QTest::addColumn<QStringList>("firstOptions");
    QTest::addColumn<QStringList>("firstClicks");
    QTest::addColumn<int>("secondType");
    QTest::addColumn<QStringList>("secondOptions");

    const QStringList abc{"A", "B", "C"};
    const QStringList abcd{"A", "B", "C", "D"};
    const QStringList five{"A", "B", "C", "D", "E"};
    const QStringList eight{"A", "B", "C", "D", "E", "F", "G", "H"};
    // A first question with an id is answered; one without is only picked and then ended while its
    // dialog is open.
    // clang-format off
    QTest::newRow("eight options picked, same count")   << 3 << "" << five << QStringList{"B", "E"} << 3 << five;
    QTest::newRow("eight options picked, fewer")        << 3 << "" << eight << QStringList{"H"} << 3 << abc;
    QTest::newRow("eight options answered, more")       << 3 << "q-row-plus" << five << QStringList{"B", "E"} << 3 << eight;
    QTest::newRow("eight options answered, same count") << 3 << "q-row-plus-same" << five << QStringList{"B", "E"} << 3 << five;
    QTest::newRow("single picked, then multiple")       << 0 << "" << abcd << QStringList{"D"} << 1 << abc;
    QTest::newRow("multiple answered, then single")     << 1 << "q-row-multi" << abcd << QStringList{"A", "C"} << 0 << abcd;
    QTest::newRow("multiple picked, then four of them") << 1 << "" << abc << QStringList{"A", "C"} << 1 << abcd;
    QTest::newRow("true/false picked, then again")      << 2 << "" << QStringList{} << QStringList{"F"} << 2 << QStringList{};
    QTest::newRow("true/false answered, then again")    << 2 << "q-row-judge" << QStringList{} << QStringList{"F"} << 2 << QStringList{};
    QTest::newRow("eight options picked, then single")  << 3 << "" << five << QStringList{"A"} << 0 << abcd;
    // clang-format on
}

// Two questions one after the other in one live window: the second starts with its own options,
// nothing chosen and nothing told of the first.
void TestLiveQuestions::questionsInARow()
{
    QFETCH(int, firstType);
    QFETCH(QString, firstId);
    QFETCH(QStringList, firstOptions);
    QFETCH(QStringList, firstClicks);
    QFETCH(int, secondType);
    QFETCH(QStringList, secondOptions);
    const bool answered = !firstId.isEmpty();

    Pupil pupil;
    pupil.then([&] {
        QDialog *dialog = shownQuestion(m_live);
        if (!dialog || chatCalls() != QStringList{"changeAnsterStatus(1)"})
            return false;
        if (answered) {
            answer(dialog, firstClicks);
            return true;
        }
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (firstClicks.contains(button->text()) ||
                (firstType == 2 && button == qobject_cast<JudgeDialog *>(dialog)->pushButtonIncorrect))
                button->click();
        }
        // The dialog's modal run goes on until the question ends.
        send(problemEnd());
        return true;
    });
    // An answered one is answered right, and earns coins.
    send(problemStart(firstType, answered ? firstId : QStringLiteral("q-row-open"), firstOptions,
                      answered ? firstClicks : QStringList{"A"}));
    QTRY_VERIFY(pupil.done());
    if (answered)
        send(problemEnd());
    QTRY_COMPARE(chatCalls(), (QStringList{"changeAnsterStatus(1)", "changeAnsterStatus(2)"}));
    QTRY_VERIFY(!shownQuestion(m_live));
    // Let whatever the first question still has to tell come in before the second starts.
    QTRY_COMPARE(m_overlays->shown.size(), 1);
    for (QWidget *overlay : m_live->questionRunner()->overlays())
        overlay->hide();
    qDeleteAll(m_live->findChildren<GoldAwardWidget *>());
    m_overlays->shown.clear();

    QString seenClass;
    QStringList seenOptions;
    QStringList checked;
    QStringList selection;
    bool submitEnabled = true;
    pupil.then([&] {
        QDialog *dialog = shownQuestion(m_live);
        if (!dialog || chatCalls().size() != 3)
            return false;
        seenClass = QString::fromLatin1(dialog->metaObject()->className());
        seenOptions = shownOptions(dialog);
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->isChecked())
                checked << button->text() + button->objectName();
        }
        if (auto *choice = qobject_cast<ChoiceQuestionDialog *>(dialog)) {
            selection = choice->selection();
            submitEnabled = choice->pushButtonSubmit->isEnabled();
        } else if (auto *plus = qobject_cast<ChoiceQuestionDialogPlus *>(dialog)) {
            selection = plus->selection();
            submitEnabled = plus->submitButton()->isEnabled();
        } else if (auto *judge = qobject_cast<JudgeDialog *>(dialog)) {
            submitEnabled = judge->pushButtonSubmit->isEnabled();
        }
        // Unanswered, the second question ends with only its own notice.
        send(problemEnd());
        return true;
    });
    send(problemStart(secondType, QStringLiteral("q-row-second"), secondOptions, {"A"}));
    QTRY_VERIFY(pupil.done());
    const QString expectedClass = dialogClassFor(secondType);
    QCOMPARE(seenClass, expectedClass);
    if (secondType != 2)
        QCOMPARE(seenOptions, secondOptions);
    QCOMPARE(checked, QStringList());
    QCOMPARE(selection, QStringList());
    QVERIFY(!submitEnabled);

    QTRY_VERIFY(!shownQuestion(m_live));
    QTRY_COMPARE(m_overlays->shown, QStringList{"stop"});
    QCOMPARE(m_sim->answers().size(), answered ? 1 : 0);
}

void TestLiveQuestions::endWhileAnswerPosts_data()
{
    QTest::addColumn<int>("problemType");
    QTest::addColumn<QString>("problemId");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("overlay");

    // clang-format off
    QTest::newRow("choice, right")  << 0 << "q-slow-right" << QStringList{"B"} << "award:6";
    QTest::newRow("choice, wrong")  << 0 << "q-slow-wrong" << QStringList{"A"} << "mistake:正确答案:B";
    QTest::newRow("eight, wrong")   << 3 << "q-slow-wrong" << QStringList{"A"} << "mistake:正确答案:B";
    QTest::newRow("judge, wrong")   << 2 << "q-slow-wrong" << QStringList{"F"} << "mistake:正确答案:对";
    // clang-format on
}

void TestLiveQuestions::endWhileAnswerPosts()
{
    QFETCH(int, problemType);
    QFETCH(QString, problemId);
    QFETCH(QStringList, clicks);
    QFETCH(QString, overlay);

    lessonsim::Fault slow;
    slow.kind = lessonsim::Fault::Delay;
    slow.delayMs = 1000;
    m_sim->setFault("answer", slow);

    QPointer<QDialog> dialog;
    bool endedWhilePending = false;
    // "PROBLEM_END" arrives while the answer post waits for its reply.
    QTimer watcher;
    watcher.setInterval(5);
    bool endSent = false;
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (!dialog || !m_live->questionRunner()->submission()->isPending(dialog))
            return;
        if (!endSent) {
            endSent = true;
            send(problemEnd());
        }
        // The end was handled: the dialog waits for its submission to finish before it goes.
        if (!dialog->isVisible() && !m_live->choiceQuestionDialog() && !m_live->choiceQuestionDialogPlus() &&
            !m_live->judgeDialog())
            endedWhilePending = true;
    });
    watcher.start();

    Pupil pupil;
    pupil.then([&] {
        dialog = shownQuestion(m_live);
        // The page's records travel apart: the mute is in before the end can be sent.
        if (!dialog || chatCalls() != QStringList{"changeAnsterStatus(1)"})
            return false;
        answer(dialog, clicks);
        return true;
    });
    const QStringList options{"A", "B", "C", "D"};
    send(problemStart(problemType, problemId, options,
                      problemType == 2 ? QStringList{"T"} : QStringList{"B"}));
    QTRY_VERIFY(pupil.done());
    watcher.stop();

    QVERIFY(endedWhilePending);
    QTRY_VERIFY(!dialog);
    QTRY_COMPARE(chatCalls(), (QStringList{"changeAnsterStatus(1)", "changeAnsterStatus(2)"}));
    // The pupil answered: no "answering is over", and the overlay follows the grade.
    QTRY_COMPARE(m_overlays->shown.size(), 1);
    if (overlay.startsWith(QLatin1String("award:")))
        QVERIFY2(m_overlays->shown.first().startsWith(QLatin1String("award:")) &&
                     m_overlays->shown.first().contains(overlay.section(QLatin1Char(':'), 1)),
                 qPrintable(m_overlays->shown.join(" | ")));
    else
        QCOMPARE(m_overlays->shown.first(), overlay);
    QCOMPARE(m_sim->answers().size(), 1);
}

void TestLiveQuestions::answerNotTaken_data()
{
    QTest::addColumn<QString>("problemId");
    QTest::addColumn<int>("faultKind");
    QTest::addColumn<int>("code"); // of the refusal envelope
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("shown");

    const QString noReply = QStringLiteral("toast:网络错误，答案提交失败");
    const QString refused = QStringLiteral("toast:答案提交失败");
    // clang-format off
    QTest::newRow("error status, right") << "q-refused-status" << int(lessonsim::Fault::Status)   << 0     << QStringList{"B"} << QStringList{"correct", noReply};
    QTest::newRow("refused, right")      << "q-refused-right"  << int(lessonsim::Fault::Envelope) << 40003 << QStringList{"B"} << QStringList{"correct", refused};
    QTest::newRow("refused, wrong")      << "q-refused-wrong"  << int(lessonsim::Fault::Envelope) << 40003 << QStringList{"A"} << QStringList{"mistake:正确答案:B", refused};
    QTest::newRow("no reply, right")     << "q-refused-silent" << int(lessonsim::Fault::Hang)     << 0     << QStringList{"B"} << QStringList{"correct", noReply};
    // clang-format on
}

void TestLiveQuestions::answerNotTaken()
{
    QFETCH(QString, problemId);
    QFETCH(int, faultKind);
    QFETCH(int, code);
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, shown);

    lessonsim::Fault fault;
    fault.kind = lessonsim::Fault::Kind(faultKind);
    fault.code = code;
    m_sim->setFault("answer", fault);
    // Short for the hanging service alone; every other reply gets the program's own 30 s, so that
    // a busy machine's slow answer is not taken for a time-out.
    HttpUtil::getInstance()->setRequestTimeout(faultKind == int(lessonsim::Fault::Hang) ? 1500 : 30000);
    const auto restore = qScopeGuard([] { HttpUtil::getInstance()->setRequestTimeout(30000); });

    Pupil pupil;
    pupil.then([&] {
        QDialog *dialog = shownQuestion(m_live);
        if (!dialog)
            return false;
        answer(dialog, clicks);
        return true;
    });
    send(problemStart(0, problemId, {"A", "B", "C", "D"}, {"B"}));
    QTRY_VERIFY(pupil.done());

    // The grade stands; the notice comes above it, so that the pupil sees it.
    QTRY_COMPARE(m_overlays->shown, shown);
    QVERIFY(m_sim->answers().isEmpty());

    // The next question asks again with a fresh dialog state: a taken answer brings no notice.
    m_sim->clearFaults();
    m_sim->releaseHungRequests();
    m_overlays->shown.clear();
    Pupil next;
    next.then([&] {
        QDialog *dialog = shownQuestion(m_live);
        if (!dialog)
            return false;
        answer(dialog, {"B"});
        return true;
    });
    send(problemEnd());
    send(problemStart(0, problemId, {"A", "B", "C", "D"}, {"B"}));
    QTRY_VERIFY(next.done());
    QTRY_COMPARE(m_overlays->shown.size(), 1);
    QVERIFY2(m_overlays->shown.first().startsWith(QLatin1String("award:")),
             qPrintable(m_overlays->shown.join(" | ")));
    QCOMPARE(m_sim->answers().size(), 1);
}

void TestLiveQuestions::messagesOpeningNoDialog_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("chat");

    const QStringList ignored{"changeAnsterStatus(2)"};
    // clang-format off
    QTest::newRow("unknown problem type") << problemStart(7, "q-end", {"A", "B"}, {"A"}) << QStringList{"changeAnsterStatus(1)", "changeAnsterStatus(2)"};
    QTest::newRow("not JSON")             << R"({"type":"PROBLEM_START","data":)" << ignored;
    QTest::newRow("not an object")        << R"(["PROBLEM_START"])" << ignored;
    QTest::newRow("no type")              << R"({"data":{"problemType":0,"options":["A","B"]}})" << ignored;
    QTest::newRow("type not text")        << R"({"type":1,"data":{"problemType":0}})" << ignored;
    QTest::newRow("other type")           << R"({"type":"PROBLEM_PAUSE","data":{"problemType":0}})" << ignored;
    QTest::newRow("end without start")    << QString() << ignored;
    // clang-format on
}

void TestLiveQuestions::messagesOpeningNoDialog()
{
    QFETCH(QString, message);
    QFETCH(QStringList, chat);

    // The pupil never answered: the end tells so.
    setApp("respondence", false);
    bool dialogSeen = false;
    QTimer watcher;
    watcher.setInterval(5);
    connect(&watcher, &QTimer::timeout, this, [&] { dialogSeen = dialogSeen || shownQuestion(m_live); });
    watcher.start();
    if (!message.isEmpty()) {
        // As RtmHander posts what the engine hands it.
        Controller::getInstance()->postUserEvent(new QByteArray("homeWork"),
                                                 new QVariantMap{{QStringLiteral("jsonBytes"), message}});
    }
    send(problemEnd());
    // The page's two records travel apart here; their order is checked where they come apart.
    const auto sortedCalls = [this] {
        QStringList calls = chatCalls();
        calls.sort();
        return calls;
    };
    QTRY_COMPARE(sortedCalls(), chat);
    QTRY_COMPARE(m_overlays->shown, QStringList{"stop"});
    QVERIFY(!dialogSeen);
}

void TestLiveQuestions::reusedChoiceDialogOptions()
{
    // Two choice questions without an end between them share one dialog; the second one's options
    // are more than it can show.
    QStringList shown;
    Pupil pupil;
    pupil.then([&] {
        QDialog *dialog = shownQuestion(m_live);
        if (!dialog)
            return false;
        answer(dialog, {"C"});
        return true;
    });
    pupil.then([&] {
        QDialog *dialog = shownQuestion(m_live);
        if (!dialog)
            return false;
        shown = shownOptions(dialog);
        dialog->reject();
        return true;
    });
    send(problemStart(0, "q-first", {"A", "B", "C"}, {"C"}));
    QTRY_VERIFY(!m_sim->answers().isEmpty());
    send(problemStart(0, "q-first", {"A", "B", "C", "D", "E"}, {"A"}));
    QTRY_VERIFY(pupil.done());
    QCOMPARE(shown, (QStringList{"A", "B", "C", "D"}));
}

void TestLiveQuestions::twoPaneWindowHosts()
{
    Controller *controller = Controller::getInstance();
    LiveWindow *twoPane = controller->getTwoSplitScreenWidget();
    QVERIFY(twoPane);
    controller->setLiveMode(5);
    twoPane->showFullScreen();
    const auto pageReady = [this] {
        for (const lessonsim::PageEvent &e : m_sim->pageEvents(QStringLiteral("ready")))
            if (e.url.contains(QLatin1String(kTwoPanePage)))
                return true;
        return false;
    };
    if (!pageReady()) {
        twoPane->loadUrl(QStringLiteral("%1/slecture/interact/chat/3101?studentId=52001&%2")
                             .arg(m_sim->baseUrl(), QLatin1String(kTwoPanePage)));
        QTRY_VERIFY_WITH_TIMEOUT(pageReady(), 30000);
    }
    const QString muted = QStringLiteral("两分屏聊天禁言");
    const QString freed = QStringLiteral("两分屏解除聊天禁言");
    const int mutedBefore = programLog().count(muted);
    const int freedBefore = programLog().count(freed);
    auto restore = qScopeGuard([&] {
        setApp("respondence", true);
        twoPane->stopAnswer();
        twoPane->stopAnswerDialog()->hide();
        twoPane->hide();
        controller->setLiveMode(4);
        m_live->showFullScreen();
    });

    QPointer<QDialog> seen;
    bool overTwoPane = false;
    Pupil pupil;
    pupil.then([&] {
        seen = shownQuestion(twoPane);
        if (!seen)
            return false;
        overTwoPane = seen->parentWidget() == twoPane && twoPane->isVisible() && !shownQuestion(m_live);
        send(problemEnd());
        return true;
    });
    send(problemStart(0, "q-end", {"A", "B"}, {"A"}));
    QTRY_VERIFY(pupil.done());
    QVERIFY(overTwoPane);
    QTRY_VERIFY(!seen);
    QTRY_VERIFY(twoPane->stopAnswerDialog()->isVisible());
    QVERIFY(!m_live->stopAnswerDialog()->isVisible());
    // The chat switch reached the two-pane window's own page, and its log lines name its layout.
    const auto sortedCalls = [this] {
        QStringList calls = chatCalls(true);
        calls.sort();
        return calls;
    };
    QTRY_COMPARE(sortedCalls(), (QStringList{"changeAnsterStatus(1)", "changeAnsterStatus(2)"}));
    QVERIFY(chatCalls().isEmpty());
    QCOMPARE(programLog().count(muted), mutedBefore + 1);
    QCOMPARE(programLog().count(freed), freedBefore + 1);
    QCOMPARE(pageCalls(), m_pageCallsAtStart);
}

void TestLiveQuestions::overlayMouseMoves_data()
{
    QTest::addColumn<bool>("twoPane");
    QTest::addColumn<bool>("slidesBars");
    // Over its overlays the two-pane window keeps its bars' rule; the three-pane one does not.
    QTest::newRow("three-pane") << false << false;
    QTest::newRow("two-pane") << true << true;
}

void TestLiveQuestions::overlayMouseMoves()
{
    QFETCH(bool, twoPane);
    QFETCH(bool, slidesBars);

    Controller *controller = Controller::getInstance();
    LiveWindow *live = twoPane ? static_cast<LiveWindow *>(controller->getTwoSplitScreenWidget()) : m_live;
    for (QDialog *overlay : std::initializer_list<QDialog *>{
             live->correctDialog(), live->mistakeDialog(), live->stopAnswerDialog(), live->praiseDialog()}) {
        QVERIFY(!live->barsShown());
        // Near the top edge: the bars' rule slides them in.
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(overlay, &move);
        QCOMPARE(live->barsShown(), slidesBars);
        // Let the slide settle, then slide them out again for the next overlay.
        QTRY_COMPARE(live->barsSettled(), slidesBars);
        if (slidesBars) {
            QMouseEvent away(QEvent::MouseMove, QPointF(10, 500), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(overlay, &away);
            QTRY_VERIFY(!live->barsShown());
        }
    }
}

void TestLiveQuestions::lessonEndsDuringQuestion_data()
{
    QTest::addColumn<int>("roomStatus");
    QTest::addColumn<bool>("questionEnds");
    QTest::newRow("lesson goes on") << 1 << false;
    QTest::newRow("lesson over") << 2 << true;
}

void TestLiveQuestions::lessonEndsDuringQuestion()
{
    QFETCH(int, roomStatus);
    QFETCH(bool, questionEnds);

    // The teacher's stream leaves while the pupil has a question open and unanswered: when the lesson
    // is over, the question ends with it, as the teacher would have ended it.
    const auto restore = qScopeGuard([this] { m_sim->setRoomStatus(3101, 1); });
    auto replies = [] {
        return HttpUtil::getInstance()->networkAccessManager()->findChildren<QNetworkReply *>().size();
    };
    bool openWhenAnswered = false;
    Pupil pupil;
    pupil.then([&] {
        if (!shownQuestion(m_live) || chatCalls() != QStringList{"changeAnsterStatus(1)"})
            return false;
        m_sim->setRoomStatus(3101, roomStatus);
        Controller::getInstance()->postUserEvent(new QByteArray("teacherLeaveLiveRoom"), nullptr);
        return true;
    });
    // The room status has been asked and its answer taken.
    pupil.then(
        [&] { return m_sim->requests(QStringLiteral("getCourseStatus")).size() == 1 && replies() == 0; });
    pupil.then([&] {
        openWhenAnswered = shownQuestion(m_live) != nullptr;
        if (openWhenAnswered)
            send(problemEnd()); // the lesson goes on: the teacher ends the question
        return true;
    });
    send(problemStart(0, QStringLiteral("q-end"), {"A", "B", "C", "D"}, {"A"}));
    QTRY_VERIFY(pupil.done());

    QCOMPARE(openWhenAnswered, !questionEnds);
    QTRY_VERIFY(!shownQuestion(m_live));
    QTRY_COMPARE(chatCalls(), (QStringList{"changeAnsterStatus(1)", "changeAnsterStatus(2)"}));
    QCOMPARE(m_overlays->shown, QStringList{"stop"});
    QVERIFY(networkIdle());
    // An ended lesson offers the rating, and a panel that is the pupil's to use.
    QCOMPARE(m_sim->requests(QStringLiteral("canAssessment")).isEmpty(), !questionEnds);
    for (QWidget *w : qApp->topLevelWidgets()) {
        if (qobject_cast<ClassroomAssessmentWidget *>(w)) {
            QVERIFY(!QApplication::activeModalWidget());
            w->deleteLater();
        }
    }
}

QTEST_MAIN(TestLiveQuestions)
#include "tst_livequestions.moc"
