// The three question dialogs against lessonsim: local grading and the coded answer, the posted
// body, what is kept from the reply, runs that end without an answer, and a question that ends
// while its answer post still waits.
#include "classroom/answersubmission.h"
#include "classroom/choicequestiondialog.h"
#include "classroom/choicequestiondialogplus.h"
#include "classroom/judgedialog.h"
#include "classroom/mistakedialog.h"
#include "classroom/questionrunner.h"
#include "classroomtest.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

using namespace classroomtest;

namespace {

// Maps A to D onto the form's four buttons by position. Any other string gives an index of -1, and
// value() then returns nullptr.
QPushButton *letterButton(ChoiceQuestionDialog &dialog, const QString &letter)
{
    const QList<QPushButton *> buttons{dialog.pushButton, dialog.pushButton_2, dialog.pushButton_3,
                                       dialog.pushButton_4};
    return buttons.value(QStringLiteral("ABCD").indexOf(letter));
}

// Matches on the shown text, so it also finds options such as "甲" that are not letters. It returns
// nullptr when no button has that text.
QPushButton *optionButton(ChoiceQuestionDialogPlus &dialog, const QString &text)
{
    for (QPushButton *button : dialog.optionButtons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Runs body from the dialog's own modal run and returns the run's result.
int runWith(QDialog *dialog, const std::function<void()> &body)
{
    // With the dialog as the context object, the queued body runs once exec has started its event
    // loop, that is, while the dialog is modal. A QVERIFY failing inside the body only leaves the
    // lambda, so the caller's later checks still report the failure.
    QTimer::singleShot(0, dialog, body);
    return dialog->exec();
}

// Answers the runner's next question dialog as the pupil would, once it is on screen: a letter of
// the choice dialog, or "T" / "F" in the true/false dialog; then submits.
void answerWhenShown(QuestionRunner *runner, const QString &click)
{
    // Polls every 10 ms, because runQuestion is busy in the dialog's modal run when the clicks are
    // due. The timer is the runner's child.
    auto *look = new QTimer(runner);
    look->setInterval(10);
    QObject::connect(look, &QTimer::timeout, runner, [runner, click, look]() {
        ChoiceQuestionDialog *choice = runner->choiceQuestionDialog();
        JudgeDialog *judge = runner->judgeDialog();
        // The choice dialog is checked first, so if both dialogs were visible the choice dialog
        // would be answered.
        if (choice && choice->isVisible()) {
            // deleteLater together with stop makes sure the answer is given only once, even if
            // another timeout was already queued.
            look->deleteLater();
            look->stop();
            letterButton(*choice, click)->click();
            choice->pushButtonSubmit->click();
        } else if (judge && judge->isVisible()) {
            look->deleteLater();
            look->stop();
            (click == QLatin1String("T") ? judge->pushButtonCorrect : judge->pushButtonIncorrect)->click();
            judge->pushButtonSubmit->click();
        }
    });
    look->start();
}

} // namespace

// Every test gets a fresh lessonsim in init and loses it in cleanup. m_answers and m_questionClock
// live through all the tests and are reopened by prepareQuestion for each question.
class TestQuestionDialogs : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;
    // The simulated lesson service; it records requests and answers and can be given faults per
    // request name.
    std::unique_ptr<lessonsim::LessonSim> sim;
    // The answer record the dialogs share, as a live window's question runner holds it.
    AnswerSubmission m_answers;
    // Restarted for each question and handed to openQuestion and runQuestion, so durations are
    // measured from the start of the question.
    QElapsedTimer m_questionClock;
    // Resets the question state the way the program does at a question start; it must run before a
    // dialog submits.
    void prepareQuestion(const QString &problemId);
    // Parses the body of the last "answer" request that the sim recorded.
    QJsonObject postedBody();

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void choiceGradingAndCode_data();
    void choiceGradingAndCode();
    void choiceFormSetters();
    void choiceShowStartsEmpty();
    void plusGradingAndCode_data();
    void plusGradingAndCode();
    void plusLayout();
    void plusReadiedForNextQuestion();
    void dialogsReadiedAhead();
    void judgeGradingAndCode_data();
    void judgeGradingAndCode();
    void judgeShowStartsEmpty();
    void hostileFieldsArriveIntact();
    void replyVariants_data();
    void replyVariants();
    void nothingSentWithoutAnswer_data();
    void nothingSentWithoutAnswer();
    void questionEndsWhileAnswerPosts_data();
    void questionEndsWhileAnswerPosts();
    void newQuestionWhileAnswerPosts();
    void keptMistakeTellsOnlyThisAnswer_data();
    void keptMistakeTellsOnlyThisAnswer();
};

// Points XDG_CONFIG_HOME at the temporary folder, so configuration written through XDG paths lands
// there.
void TestQuestionDialogs::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
}

// Each test starts with a lesson already entered. The 30 s request time-out is set again every
// time, because replyVariants lowers it for its hanging row.
void TestQuestionDialogs::init()
{
    QString error;
    sim = startClassroomLessonSim(&error);
    QVERIFY2(sim, qPrintable(error));
    QVERIFY2(enterLesson(*sim, &error), qPrintable(error));
    HttpUtil::getInstance()->setRequestTimeout(30000);
}

// Hung requests are released before the idle wait; otherwise the time-out row's held request would
// keep the network busy. The sim is destroyed only after that.
void TestQuestionDialogs::cleanup()
{
    if (sim)
        sim->releaseHungRequests();
    QVERIFY(networkIdle());
    sim.reset();
}

// Clearing respondence, select and duration lets a test tell whether a submit set them, as
// nothingSentWithoutAnswer checks.
void TestQuestionDialogs::prepareQuestion(const QString &problemId)
{
    // As the Controller does when "PROBLEM_START" arrives.
    setApp("respondence", false);
    setApp("problemId", problemId);
    setApp("select", QVariant());
    setApp("duration", QVariant());
    m_questionClock.restart();
    m_answers.openQuestion(m_questionClock);
}

// A body that does not parse into an object is logged, and an empty object is returned, so the
// caller's comparisons fail with the warning in the log.
QJsonObject TestQuestionDialogs::postedBody()
{
    const lessonsim::RecordedRequest r = lastRequest(*sim, "answer");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(r.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning() << "answer body is no JSON object:" << r.body;
    return document.object();
}

// Mode 0 is single choice and mode 1 is multiple choice. select lists the letters still checked,
// coded in the order they were clicked. code is the run's result: 1 for right, 0 for wrong.
void TestQuestionDialogs::choiceGradingAndCode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("correct");
    QTest::addColumn<QString>("select");
    QTest::addColumn<int>("code");

    // The single-choice buttons are exclusive, so clicking B after A leaves only B, coded "2".
    QTest::newRow("single: A then B keeps B") << 0 << QStringList{"A", "B"} << QStringList{"B"} << "2" << 1;
    QTest::newRow("single: wrong letter") << 0 << QStringList{"C"} << QStringList{"B"} << "3" << 0;
    QTest::newRow("single: empty correct list") << 0 << QStringList{"A"} << QStringList{} << "1" << 0;
    // Clicking B twice unchecks it, so C and A remain, coded "3,1" in click order and graded right
    // against A and C.
    QTest::newRow("multi: C, A, B, B off")
        << 1 << QStringList{"C", "A", "B", "B"} << QStringList{"A", "C"} << "3,1" << 1;
    QTest::newRow("multi: three against two")
        << 1 << QStringList{"A", "B", "C"} << QStringList{"A", "B"} << "1,2,3" << 0;
    QTest::newRow("multi: part of the answer") << 1 << QStringList{"A"} << QStringList{"A", "C"} << "1" << 0;
    // Lower-case "a" in the key does not match a chosen "A".
    QTest::newRow("multi: case-sensitive") << 1 << QStringList{"A"} << QStringList{"a"} << "1" << 0;
    QTest::newRow("multi: empty correct list") << 1 << QStringList{"D"} << QStringList{} << "4" << 0;
    QTest::newRow("multi: all four") << 1 << QStringList{"D", "C", "B", "A"}
                                     << QStringList{"A", "B", "C", "D"} << "4,3,2,1" << 1;
}

void TestQuestionDialogs::choiceGradingAndCode()
{
    QFETCH(int, mode);
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, correct);
    QFETCH(QString, select);
    QFETCH(int, code);

    prepareQuestion(mode == 0 ? "p-code-single" : "p-code-multi");
    ChoiceQuestionDialog dialog(nullptr, &m_answers);
    // The answer key is passed as the dialog's "result" property.
    dialog.setProperty("result", correct);
    dialog.setOptionCount(4);
    dialog.setType(mode);
    const int result = runWith(&dialog, [&] {
        for (const QString &letter : clicks)
            letterButton(dialog, letter)->click();
        QVERIFY(dialog.pushButtonSubmit->isEnabled());
        dialog.pushButtonSubmit->click();
    });

    QCOMPARE(result, code);
    // A submit sets respondence to true and select to the coded letters, and stores duration as an
    // int, while the posted body carries duration as a JSON number.
    QCOMPARE(app("respondence").toBool(), true);
    QCOMPARE(app("select").toString(), select);
    QCOMPARE(app("duration").type(), QVariant::Int);
    const QJsonObject body = postedBody();
    QCOMPARE(body.value("select").toString(), select);
    QVERIFY(body.value("duration").isDouble());
    // What lessonsim paid is what the dialog keeps.
    QCOMPARE(sim->answers().size(), 1);
    QCOMPARE(m_answers.outcome(&dialog).coins, sim->answers().last().coins);
}

void TestQuestionDialogs::choiceFormSetters()
{
    // No question is prepared and nothing is submitted; only the form's setters are checked.
    ChoiceQuestionDialog dialog(nullptr, &m_answers);
    QCOMPARE(dialog.windowFlags() & (Qt::FramelessWindowHint | Qt::Dialog),
             Qt::FramelessWindowHint | Qt::Dialog);
    QCOMPARE(dialog.property("isPressed").toBool(), false);
    QVERIFY(!dialog.pushButtonSubmit->isEnabled());
    QCOMPARE(dialog.label->text(), QStringLiteral("单选题"));
    dialog.show();

    dialog.setOptionCount(3);
    QVERIFY(dialog.pushButton_3->isVisible());
    QVERIFY(!dialog.pushButton_4->isVisible());
    // With five ignored, the fourth button stays hidden as the count of three left it.
    dialog.setOptionCount(5); // ignored
    QVERIFY(!dialog.pushButton_4->isVisible());
    dialog.setOptionCount(2);
    QVERIFY(!dialog.pushButton_3->isVisible());

    // The three-entry list renames the first three buttons and leaves the fourth as "D"; the
    // one-entry list changes nothing.
    dialog.setOptions({"甲", "乙", "丙"});
    QCOMPARE(dialog.pushButton->text(), QStringLiteral("甲"));
    QCOMPARE(dialog.pushButton_3->text(), QStringLiteral("丙"));
    QCOMPARE(dialog.pushButton_4->text(), QStringLiteral("D"));
    dialog.setOptions({"x"}); // ignored
    QCOMPARE(dialog.pushButton->text(), QStringLiteral("甲"));

    dialog.setType(1);
    QCOMPARE(dialog.label->text(), QStringLiteral("多选题"));
    // Multiple choice turns off auto-exclusivity, so both clicks stay checked; switching back to
    // single turns it on and empties the selection.
    QVERIFY(!dialog.pushButton->autoExclusive());
    dialog.pushButton->click();
    dialog.pushButton_2->click();
    QCOMPARE(dialog.selection(), (QStringList{"A", "B"}));
    dialog.setType(0);
    QCOMPARE(dialog.label->text(), QStringLiteral("单选题"));
    QVERIFY(dialog.pushButton->autoExclusive());
    QVERIFY(dialog.selection().isEmpty());
    // Type 7 is stored without a mode: clicking B afterwards leaves the selection empty.
    dialog.setType(7); // stored only: a click records nothing
    dialog.pushButton_2->click();
    QVERIFY(dialog.selection().isEmpty());
}

void TestQuestionDialogs::choiceShowStartsEmpty()
{
    prepareQuestion("p-code-single");
    ChoiceQuestionDialog dialog(nullptr, &m_answers);
    dialog.setProperty("result", QStringList{"B"});
    // Clicking B against the key B gives a run result of 1.
    QCOMPARE(runWith(&dialog,
                     [&] {
                         dialog.pushButton_2->click();
                         dialog.pushButtonSubmit->click();
                     }),
             1);
    // The next question reuses the dialog: nothing is checked and the submit button is off.
    dialog.show();
    for (QPushButton *b : {dialog.pushButton, dialog.pushButton_2, dialog.pushButton_3, dialog.pushButton_4})
        QVERIFY(!b->isChecked());
    QVERIFY(dialog.selection().isEmpty());
    // The submit button's state is brought up to date at paint time, so the test repaints before
    // reading it.
    dialog.repaint();
    QVERIFY(!dialog.pushButtonSubmit->isEnabled());
}

// select codes each chosen option by its place in the options list. An option whose text is no
// letter still counts for grading but gets no code: in the last row "甲" and B are right against
// the key B and 甲, yet select is "2".
void TestQuestionDialogs::plusGradingAndCode_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("correct");
    QTest::addColumn<QString>("select");
    QTest::addColumn<int>("code");

    const QStringList five{"A", "B", "C", "D", "E"};
    const QStringList eight{"A", "B", "C", "D", "E", "F", "G", "H"};
    QTest::newRow("E then B") << five << QStringList{"E", "B"} << QStringList{"B", "E"} << "5,2" << 1;
    QTest::newRow("two against one") << five << QStringList{"A", "B"} << QStringList{"A"} << "1,2" << 0;
    QTest::newRow("H and G of eight")
        << eight << QStringList{"H", "G"} << QStringList{"G", "H"} << "8,7" << 1;
    // C clicked twice is unchecked, so only F remains, coded "6" as the sixth of eight.
    QTest::newRow("unchecked again") << eight << QStringList{"C", "F", "C"} << QStringList{"F"} << "6" << 1;
    QTest::newRow("empty correct list") << five << QStringList{"A"} << QStringList{} << "1" << 0;
    QTest::newRow("texts that are no letters")
        << QStringList{"甲", "B"} << QStringList{"甲", "B"} << QStringList{"B", "甲"} << "2" << 1;
}

void TestQuestionDialogs::plusGradingAndCode()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, correct);
    QFETCH(QString, select);
    QFETCH(int, code);

    prepareQuestion("p-code-plus");
    // Built without a parent, with as many buttons as there are options, and deleted by hand at
    // the end.
    auto *dialog = new ChoiceQuestionDialogPlus(nullptr, options.size(), options, &m_answers);
    QPointer<ChoiceQuestionDialogPlus> guard(dialog);
    dialog->setProperty("result", correct);
    const int result = runWith(dialog, [&] {
        for (const QString &text : clicks)
            optionButton(*dialog, text)->click();
        QVERIFY(dialog->submitButton()->isEnabled());
        dialog->submitButton()->click();
    });
    QCOMPARE(result, code);
    QCOMPARE(app("select").toString(), select);
    QCOMPARE(postedBody().value("select").toString(), select);
    QCOMPARE(m_answers.outcome(dialog).coins, sim->answers().last().coins);
    // One dialog per question: shown again, it keeps its choice.
    const QStringList kept = dialog->selection();
    dialog->show();
    QCOMPARE(dialog->selection(), kept);
    QVERIFY(!kept.isEmpty());
    delete dialog;
}

void TestQuestionDialogs::plusLayout()
{
    ChoiceQuestionDialogPlus five(nullptr, 5, {"A", "B", "C", "D", "E"});
    // The widths, 590 for five options and 854 for eight, fit 88 pixels more for each further
    // option.
    QCOMPARE(five.width(), 590);
    QCOMPARE(five.optionButtons().size(), 5);
    QCOMPARE(five.titleLabel()->text(), QStringLiteral("选择题"));
    QCOMPARE(five.titleLabel()->y(), 0);
    // The title sits at the top, centred: x is (590 - title width) / 2.
    QCOMPARE(five.titleLabel()->x(), (590 - five.titleLabel()->width()) / 2);
    five.show();
    QVERIFY(QTest::qWaitForWindowExposed(&five));
    // Every option and the submit button in one row.
    const int rowY = five.optionButtons().first()->mapTo(&five, QPoint()).y();
    for (QPushButton *b : five.optionButtons()) {
        QCOMPARE(b->mapTo(&five, QPoint()).y(), rowY);
        QVERIFY(b->isVisible());
    }
    QCOMPARE(five.submitButton()->mapTo(&five, QPoint()).y(), rowY);

    // A check taken back disables submit at the next repaint.
    five.optionButtons().at(2)->click();
    // Clicking the third option twice checks it and unchecks it again; after each repaint the
    // submit button follows the selection.
    five.repaint();
    QVERIFY(five.submitButton()->isEnabled());
    five.optionButtons().at(2)->click();
    five.repaint();
    QVERIFY(five.selection().isEmpty());
    QVERIFY(!five.submitButton()->isEnabled());

    ChoiceQuestionDialogPlus eight(nullptr, 8, {"A", "B", "C", "D", "E", "F", "G", "H"});
    QCOMPARE(eight.width(), 854);
}

void TestQuestionDialogs::plusReadiedForNextQuestion()
{
    ChoiceQuestionDialogPlus dialog(nullptr, 5, {"A", "B", "C", "D", "E"});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    optionButton(dialog, "B")->click();
    optionButton(dialog, "E")->click();
    QCOMPARE(dialog.selection(), (QStringList{"B", "E"}));

    // Another number of options needs other buttons: refused, and the dialog is left as it was.
    QVERIFY(!dialog.setOptions({"A", "B", "C", "D"}));
    QCOMPARE(dialog.optionButtons().size(), 5);
    QCOMPARE(dialog.selection(), (QStringList{"B", "E"}));

    dialog.hide();
    // Once the dialog is hidden, a list of the same length is taken: the texts change, the checks
    // clear, and submit is off after the next show.
    QVERIFY(dialog.setOptions({"V", "W", "X", "Y", "Z"}));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QStringList texts;
    for (QPushButton *button : dialog.optionButtons()) {
        texts << button->text();
        QVERIFY2(!button->isChecked(), qPrintable(button->text()));
    }
    QCOMPARE(texts, (QStringList{"V", "W", "X", "Y", "Z"}));
    QVERIFY(dialog.selection().isEmpty());
    QVERIFY(!dialog.submitButton()->isEnabled());
}

// Once its host is on screen, the question runner has a choice and a true/false dialog built, each
// with its own window made and hidden, and the host's own widgets stay as they were (they would
// all become native windows of their own if a dialog's window were made through winId()).
void TestQuestionDialogs::dialogsReadiedAhead()
{
    QWidget host;
    auto *label = new QLabel(QStringLiteral("class page"), &host);
    auto *runner = new QuestionRunner(&host, QStringLiteral("三分屏"));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // True once the host has exactly one dialog of each kind as children, and each of them has a
    // platform window handle.
    const auto readied = [&host] {
        const auto choices = host.findChildren<ChoiceQuestionDialog *>();
        const auto judges = host.findChildren<JudgeDialog *>();
        return choices.size() == 1 && judges.size() == 1 && choices.first()->windowHandle() &&
               choices.first()->windowHandle()->handle() && judges.first()->windowHandle() &&
               judges.first()->windowHandle()->handle();
    };
    QTRY_VERIFY(readied());
    QVERIFY(!host.findChildren<ChoiceQuestionDialog *>().first()->isVisible());
    QVERIFY(!host.findChildren<JudgeDialog *>().first()->isVisible());
    // Built ahead, not yet a question's dialog.
    QVERIFY(!runner->choiceQuestionDialog());
    QVERIFY(!runner->judgeDialog());
    // Without the native-window attribute and with an internal window id of 0, the host's label
    // still has no window of its own.
    QVERIFY(!label->testAttribute(Qt::WA_NativeWindow));
    QCOMPARE(label->internalWinId(), WId(0));
}

void TestQuestionDialogs::judgeGradingAndCode_data()
{
    QTest::addColumn<QStringList>("clicks"); // "T" for the tick, "F" for the cross
    QTest::addColumn<QStringList>("correct");
    QTest::addColumn<QString>("select");
    QTest::addColumn<int>("code");

    QTest::newRow("true, right") << QStringList{"T"} << QStringList{"T"} << "1" << 1;
    QTest::newRow("false, wrong") << QStringList{"F"} << QStringList{"T"} << "2" << 0;
    // The tick and then the cross leave only the cross checked, coded "2", and that is right
    // against the key F.
    QTest::newRow("true then false") << QStringList{"T", "F"} << QStringList{"F"} << "2" << 1;
    QTest::newRow("empty correct list") << QStringList{"T"} << QStringList{} << "1" << 0;
}

void TestQuestionDialogs::judgeGradingAndCode()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, correct);
    QFETCH(QString, select);
    QFETCH(int, code);

    prepareQuestion("p-code-judge");
    JudgeDialog dialog(nullptr, &m_answers);
    dialog.setProperty("result", correct);
    const int result = runWith(&dialog, [&] {
        for (const QString &c : clicks)
            (c == "T" ? dialog.pushButtonCorrect : dialog.pushButtonIncorrect)->click();
        // The two buttons exclude each other, so only the last one clicked stays checked.
        QCOMPARE(dialog.pushButtonCorrect->isChecked(), clicks.last() == "T");
        QCOMPARE(dialog.pushButtonIncorrect->isChecked(), clicks.last() == "F");
        dialog.pushButtonSubmit->click();
    });
    QCOMPARE(result, code);
    QCOMPARE(app("select").toString(), select);
    QCOMPARE(postedBody().value("select").toString(), select);
    QCOMPARE(m_answers.outcome(&dialog).coins, sim->answers().last().coins);
}

void TestQuestionDialogs::judgeShowStartsEmpty()
{
    prepareQuestion("p-code-judge");
    JudgeDialog dialog(nullptr, &m_answers);
    dialog.setProperty("result", QStringList{"T"});
    dialog.show();
    dialog.repaint();
    QVERIFY(!dialog.pushButtonSubmit->isEnabled());
    dialog.pushButtonCorrect->click();
    dialog.repaint();
    QVERIFY(dialog.pushButtonSubmit->isEnabled());
    // Submitting without exec hides the dialog; showing it again clears both buttons and the
    // answer.
    dialog.pushButtonSubmit->click();
    QVERIFY(!dialog.isVisible());
    dialog.show();
    QVERIFY(!dialog.pushButtonCorrect->isChecked());
    QVERIFY(!dialog.pushButtonIncorrect->isChecked());
    QVERIFY(dialog.answer().isEmpty());
    dialog.repaint();
    QVERIFY(!dialog.pushButtonSubmit->isEnabled());
}

void TestQuestionDialogs::hostileFieldsArriveIntact()
{
    // Quote, backslash, newline, tab and brace must all survive JSON encoding and come back
    // unchanged in the posted userName.
    const QString name = QStringLiteral("林\"小\\帆\n\t}");
    setApp("studentName", name);
    prepareQuestion(kHostileProblem);
    ChoiceQuestionDialog dialog(nullptr, &m_answers);
    dialog.setProperty("result", QStringList{"A"});
    QCOMPARE(runWith(&dialog,
                     [&] {
                         dialog.pushButton->click();
                         dialog.pushButtonSubmit->click();
                     }),
             1);
    const lessonsim::RecordedRequest r = lastRequest(*sim, "answer");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(r.body, &error);
    // The body parses without error, so the special characters were escaped and did not break the
    // JSON.
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject body = document.object();
    QCOMPARE(body.value("userName").toString(), name);
    QCOMPARE(body.value("problemId").toString(), kHostileProblem);
    QVERIFY(body.value("duration").isDouble());
    QCOMPARE(r.code, int(lessonsim::Code::Ok));
    // The service found the question by its identifier and paid for it.
    QCOMPARE(m_answers.outcome(&dialog).coins, 3);
}

void TestQuestionDialogs::replyVariants_data()
{
    // -1 leaves the sim answering normally. A reply that never arrives, or that comes with an
    // error status, gets the network notice, even the 500 whose body looks fine. A 200 reply that
    // is refused, is not JSON or lacks acquireCoin gets the refusal notice. Every fault leaves 0
    // coins.
    QTest::addColumn<int>("faultKind"); // -1: none
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("coins");
    QTest::addColumn<QString>("notice"); // what the host tells the pupil about the post

    const QString noReply = QStringLiteral("网络错误，答案提交失败");
    const QString refused = QStringLiteral("答案提交失败");
    // clang-format off
    QTest::newRow("coins")              << -1                             << 0   << QByteArray()                                        << 3 << QString();
    QTest::newRow("error status")       << int(lessonsim::Fault::Status)   << 500 << QByteArray(R"({"code":0})")                         << 0 << noReply;
    QTest::newRow("refusal envelope")   << int(lessonsim::Fault::Envelope) << 200 << QByteArray()                                        << 0 << refused;
    QTest::newRow("not JSON")           << int(lessonsim::Fault::Status)   << 200 << QByteArray("<html>")                                << 0 << refused;
    QTest::newRow("no acquireCoin")     << int(lessonsim::Fault::Status)   << 200 << QByteArray(R"({"code":0,"data":{"result":"1"}})") << 0 << refused;
    QTest::newRow("connection dropped") << int(lessonsim::Fault::Drop)     << 0   << QByteArray()                                        << 0 << noReply;
    QTest::newRow("time-out")           << int(lessonsim::Fault::Hang)     << 0   << QByteArray()                                        << 0 << noReply;
    // clang-format on
}

void TestQuestionDialogs::replyVariants()
{
    QFETCH(int, faultKind);
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(int, coins);
    QFETCH(QString, notice);

    // The fault is only installed for rows that name one; the coins row runs against the plain
    // service.
    if (faultKind >= 0) {
        lessonsim::Fault fault;
        fault.kind = lessonsim::Fault::Kind(faultKind);
        fault.httpStatus = httpStatus;
        fault.body = body;
        sim->setFault("answer", fault);
    }
    // Short for the hanging service alone; every other reply gets the program's own 30 s, so that
    // a busy machine's slow answer is not taken for a time-out.
    HttpUtil::getInstance()->setRequestTimeout(faultKind == int(lessonsim::Fault::Hang) ? 1500 : 30000);
    prepareQuestion("p-code-single");
    ChoiceQuestionDialog dialog(nullptr, &m_answers);
    dialog.setProperty("result", QStringList{"B"});
    // B against the key B is always graded right locally, whatever the service does with the post.
    const int result = runWith(&dialog, [&] {
        dialog.pushButton_2->click();
        dialog.pushButtonSubmit->click();
    });
    // A failed post changes nothing of the local grading; nothing is sent again.
    QCOMPARE(result, 1);
    // Coins come only from an accepted reply, so every fault row keeps 0.
    QCOMPARE(m_answers.outcome(&dialog).coins, coins);
    // An answer that did not get through is not passed over in silence.
    QCOMPARE(m_answers.outcome(&dialog).notice(), notice);
    // A connection the service drops may be retried once by the network layer itself.
    if (QTest::currentDataTag() != QByteArray("connection dropped"))
        QCOMPARE(sim->requests("answer").size(), 1);
}

void TestQuestionDialogs::nothingSentWithoutAnswer_data()
{
    // One row per dialog kind; in each, the run is ended by Escape without an answer.
    QTest::addColumn<QString>("kind");
    QTest::newRow("choice: Escape") << "choice";
    QTest::newRow("eight options: Escape") << "plus";
    QTest::newRow("true/false: Escape") << "judge";
}

void TestQuestionDialogs::nothingSentWithoutAnswer()
{
    QFETCH(QString, kind);
    prepareQuestion("p-code-single");
    std::unique_ptr<QDialog> dialog;
    std::function<void()> submit;
    if (kind == "choice") {
        auto *d = new ChoiceQuestionDialog(nullptr, &m_answers);
        // The choice and true/false dialogs keep submit disabled with nothing chosen, so their
        // submit slot is called directly.
        submit = [d] { d->on_pushButtonSubmit_clicked(); };
        dialog.reset(d);
    } else if (kind == "plus") {
        auto *d = new ChoiceQuestionDialogPlus(nullptr, 4, {"A", "B", "C", "D"}, &m_answers);
        submit = [d] {
            // The plus dialog's button is enabled by force and clicked, to show that the click
            // still sends nothing.
            d->submitButton()->setEnabled(true); // even a forced click sends nothing
            d->submitButton()->click();
        };
        dialog.reset(d);
    } else {
        auto *d = new JudgeDialog(nullptr, &m_answers);
        submit = [d] { d->on_pushButtonSubmit_clicked(); };
        dialog.reset(d);
    }
    dialog->setProperty("result", QStringList{"A"});
    const int result = runWith(dialog.get(), [&] {
        // Submitting with nothing chosen does nothing: the dialog stays open.
        submit();
        QVERIFY(dialog->isVisible());
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
    });
    // The run ends Rejected, and the application properties keep the values prepareQuestion gave
    // them.
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(app("respondence").toBool(), false);
    QVERIFY(!app("select").isValid());
    // A request made on the way would have been answered, and so recorded, by now.
    QVERIFY(networkIdle());
    QVERIFY(sim->requests("answer").isEmpty());
}

void TestQuestionDialogs::questionEndsWhileAnswerPosts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("deleteOutright");
    // addRow with a format gives six rows, for example "plus: deleted outright".
    for (const char *kind : {"choice", "plus", "judge"}) {
        QTest::addRow("%s: ended by endQuestion", kind) << kind << false;
        QTest::addRow("%s: deleted outright", kind) << kind << true;
    }
}

void TestQuestionDialogs::questionEndsWhileAnswerPosts()
{
    QFETCH(QString, kind);
    QFETCH(bool, deleteOutright);

    // A 400 ms delay on the answer post leaves the 10 ms watcher time to see the post pending.
    lessonsim::Fault slow;
    slow.kind = lessonsim::Fault::Delay;
    slow.delayMs = 400;
    sim->setFault("answer", slow);

    // A QPointer, so that after an outright delete the test can see the dialog gone instead of
    // holding a dangling pointer.
    QPointer<QDialog> dialog;
    std::function<void()> answer;
    if (kind == "choice") {
        prepareQuestion("p-code-single");
        auto *d = new ChoiceQuestionDialog(nullptr, &m_answers);
        d->setProperty("result", QStringList{"B"});
        answer = [d] {
            d->pushButton_2->click();
            d->pushButtonSubmit->click();
        };
        dialog = d;
    } else if (kind == "plus") {
        prepareQuestion("p-code-plus");
        auto *d = new ChoiceQuestionDialogPlus(nullptr, 5, {"A", "B", "C", "D", "E"}, &m_answers);
        d->setProperty("result", QStringList{"B", "E"});
        answer = [d] {
            optionButton(*d, "B")->click();
            optionButton(*d, "E")->click();
            d->submitButton()->click();
        };
        dialog = d;
    } else {
        prepareQuestion("p-code-judge");
        auto *d = new JudgeDialog(nullptr, &m_answers);
        d->setProperty("result", QStringList{"T"});
        answer = [d] {
            d->pushButtonCorrect->click();
            d->pushButtonSubmit->click();
        };
        dialog = d;
    }

    // "PROBLEM_END" arrives while the answer post waits.
    QTimer watcher;
    watcher.setInterval(10);
    bool ended = false;
    // The watcher fires inside the dialog's modal run. The ended flag makes it act once, on the
    // first timeout that finds the post pending; it then either deletes the dialog or ends the
    // question through the shared record.
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (ended || !m_answers.isPending(dialog))
            return;
        ended = true;
        if (deleteOutright)
            delete dialog.data();
        else
            m_answers.end(dialog);
    });
    watcher.start();
    // The answer clicks run once exec has started; the dialog as context drops them if the dialog
    // is already gone.
    QTimer::singleShot(0, dialog, answer);
    const int result = dialog->exec();
    watcher.stop();
    QVERIFY(ended);
    QCOMPARE(app("respondence").toBool(), true);
    // In both cases the answer reached the sim exactly once.
    QCOMPARE(sim->answers().size(), 1);

    if (deleteOutright) {
        // Nothing is written to the deleted dialog (the sanitizer build checks); its run reads as
        // ended without a result.
        QVERIFY(dialog.isNull());
        QCOMPARE(result, int(QDialog::Rejected));
    } else {
        // The host still reads the result: a right answer stays right, with its coins; the dialog
        // goes afterwards.
        QCOMPARE(result, 1);
        QVERIFY(!dialog.isNull());
        QVERIFY(!dialog->isVisible());
        QCOMPARE(m_answers.outcome(dialog).coins, 3);
        // After end, the dialog is deleted later from the event loop, so the test waits for the
        // QPointer to turn null.
        QTRY_VERIFY(dialog.isNull());
    }
}

void TestQuestionDialogs::newQuestionWhileAnswerPosts()
{
    lessonsim::Fault slow;
    slow.kind = lessonsim::Fault::Delay;
    slow.delayMs = 400;
    // times = 1 delays only the first answer post; the second question's post goes through at
    // normal speed.
    slow.times = 1;
    sim->setFault("answer", slow);
    prepareQuestion("p-code-single");

    ChoiceQuestionDialog first(nullptr, &m_answers);
    first.setProperty("result", QStringList{"B"});
    int again = 0;
    int second = 0;
    bool asked = false;
    QTimer watcher;
    watcher.setInterval(10);
    // This runs in the first dialog's modal run, while its post is still pending.
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (asked || !m_answers.isPending(&first))
            return;
        asked = true;
        // The next question: the busy dialog is not run again, a new one takes it.
        QVERIFY(first.isRunning());
        // QDialog::exec on a dialog already in its run returns -1 at once, which again records.
        again = first.exec();
        prepareQuestion("p-code-multi");
        // A second dialog runs nested inside the first one's run and is answered right, with A and
        // C against A and C.
        ChoiceQuestionDialog next(nullptr, &m_answers);
        next.setProperty("result", QStringList{"A", "C"});
        next.setType(1);
        second = runWith(&next, [&] {
            next.pushButton->click();
            next.pushButton_3->click();
            next.pushButtonSubmit->click();
        });
        QCOMPARE(m_answers.outcome(&next).coins, 3);
    });
    watcher.start();
    const int result = runWith(&first, [&] {
        first.pushButton_2->click();
        first.pushButtonSubmit->click();
    });
    watcher.stop();
    QVERIFY(asked);
    // Both questions end right, each with 3 coins, and the sim holds both answers.
    QCOMPARE(again, -1);
    QCOMPARE(second, 1);
    QCOMPARE(result, 1);
    QVERIFY(!first.isRunning());
    QCOMPARE(m_answers.outcome(&first).coins, 3);
    QCOMPARE(sim->answers().size(), 2);
}

// The wrong-answer overlay is kept for the lesson's questions: what it tells is always the answer
// of the question just answered, also when that one has none it can tell (a true/false question
// whose right answer is neither "T" nor "F"), and never the answer of an earlier question or the
// form's placeholder.
void TestQuestionDialogs::keptMistakeTellsOnlyThisAnswer_data()
{
    // Type 0 is single choice and type 2 is true/false. Every click differs from its key, so the
    // mistake overlay always shows. told is "正确答案:" with nothing after it when the key is neither
    // "T" nor "F", or is empty.
    QTest::addColumn<int>("earlierType"); // -1: no earlier question
    QTest::addColumn<QStringList>("earlierCorrect");
    QTest::addColumn<QString>("earlierClick");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("correct");
    QTest::addColumn<QString>("click");
    QTest::addColumn<QString>("told");

    // clang-format off
    QTest::newRow("true/false, answer unknown, after a choice") << 0 << QStringList{"B"} << "A" << 2 << QStringList{"X"} << "T" << QString::fromUtf8("正确答案:");
    QTest::newRow("true/false, answer unknown, after true/false") << 2 << QStringList{"F"} << "T" << 2 << QStringList{"yes"} << "F" << QString::fromUtf8("正确答案:");
    QTest::newRow("true/false, no answer listed, first question") << -1 << QStringList{} << "" << 2 << QStringList{} << "T" << QString::fromUtf8("正确答案:");
    // A true/false key of "F" is told as "错".
    QTest::newRow("true/false F after a choice") << 0 << QStringList{"C"} << "A" << 2 << QStringList{"F"} << "T" << QString::fromUtf8("正确答案:错");
    QTest::newRow("choice after true/false") << 2 << QStringList{"T"} << "F" << 0 << QStringList{"D"} << "A" << QString::fromUtf8("正确答案:D");
    // clang-format on
}

void TestQuestionDialogs::keptMistakeTellsOnlyThisAnswer()
{
    QFETCH(int, earlierType);
    QFETCH(QStringList, earlierCorrect);
    QFETCH(QString, earlierClick);
    QFETCH(int, type);
    QFETCH(QStringList, correct);
    QFETCH(QString, click);
    QFETCH(QString, told);

    QWidget host;
    // The runner builds its dialogs once its host is on screen, so the host is shown before any
    // question runs.
    auto *runner = new QuestionRunner(&host, QStringLiteral("三分屏"));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Taken once: the same overlay is kept and reused for both questions.
    MistakeDialog *mistake = runner->mistakeDialog();
    const QStringList options{"A", "B", "C", "D"};
    // Each question is prepared, its answer is armed through answerWhenShown, and runQuestion then
    // runs it; a true/false question gets no options.
    auto ask = [&](int problemType, const QStringList &right, const QString &answer) {
        prepareQuestion(problemType == 2 ? "p-code-judge" : "p-code-single");
        answerWhenShown(runner, answer);
        QVERIFY(runner->runQuestion(problemType, problemType == 2 ? QStringList() : options, right,
                                    m_questionClock));
    };
    if (earlierType >= 0) {
        ask(earlierType, earlierCorrect, earlierClick);
        QVERIFY(mistake->isVisible());
        // The earlier question's overlay is closed before the next question, so its visibility
        // afterwards comes only from the new answer.
        mistake->pushButtonClose->click();
    }
    ask(type, correct, click);
    QVERIFY(mistake->isVisible());
    QCOMPARE(mistake->label_2->text(), told);
    mistake->pushButtonClose->click();
}

QTEST_MAIN(TestQuestionDialogs)
#include "tst_questiondialogs.moc"
