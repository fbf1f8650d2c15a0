// The answer record the three question dialogs share, against lessonsim: the grade and the code per
// kind of question, the post that reaches the service, the duration counted from the question's
// clock, and the outcome the host reads after each modal run.
#include "classroom/answersubmission.h"
#include "classroomtest.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace classroomtest;

// Lets the data rows carry QuestionKind through addColumn and QFETCH.
Q_DECLARE_METATYPE(QuestionKind)

class TestAnswerSubmission : public QObject
{
    Q_OBJECT

private:
    // Becomes XDG_CONFIG_HOME in initTestCase, so whatever the code under test writes to its
    // configuration lands in a directory that is removed together with the test object.
    QTemporaryDir m_config;
    std::unique_ptr<lessonsim::LessonSim> sim;

    // Puts the properties that the submission reads and writes into the state of a fresh question:
    // not answered, no selection and no duration. Every later check therefore sees only what this
    // run wrote.
    static void prepareQuestion(const QString &problemId)
    {
        // As the Controller does when "PROBLEM_START" arrives.
        setApp("respondence", false);
        setApp("problemId", problemId);
        setApp("select", QVariant());
        setApp("duration", QVariant());
    }
    // Submits selection from inside the dialog's modal run, as its submit button would.
    static int submitInRun(AnswerSubmission &answers, QDialog &dialog, QuestionKind kind,
                           const QStringList &selection)
    {
        // A zero-delay timer fires only once run() has entered the dialog's modal loop, so the
        // answer is submitted from inside that loop. The value returned is whatever run() ends
        // with: 1 or 0 in the checks below, Rejected when the dialog is rejected.
        QTimer::singleShot(0, &dialog, [&] { answers.submit(&dialog, kind, selection); });
        return answers.run(&dialog);
    }
    // Waits up to 30 s for an "answer" record. A body that is not a JSON object yields an empty
    // object, so the comparisons that follow fail rather than pass.
    QJsonObject postedBody() { return QJsonDocument::fromJson(lastRequest(*sim, "answer").body).object(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void init()
    {
        QString error;
        // Each test function gets a fresh lessonsim. enterLesson() clears its records after login
        // and lesson entry, which is why the single answer post counts as one below.
        sim = startClassroomLessonSim(&error);
        QVERIFY2(sim, qPrintable(error));
        QVERIFY2(enterLesson(*sim, &error), qPrintable(error));
        HttpUtil::getInstance()->setRequestTimeout(30000);
    }

    void cleanup()
    {
        // Held requests are let go first, so that networkIdle() can see every transfer finish
        // before lessonsim is destroyed.
        if (sim)
            sim->releaseHungRequests();
        QVERIFY(networkIdle());
        sim.reset();
    }

    // The select code numbers letters from A as 1 and keeps the order in which they were chosen: C
    // then A posts "3,1", and on true/false T posts 1 and F posts 2. An entry that is not a
    // letter, such as 甲, adds nothing to the code, yet the grade still compares it with the key in
    // any order, so {甲, B} against {B, 甲} is right and posts "2". An empty key makes the answer
    // wrong while its code is still posted.
    void gradeCodeAndPost_data()
    {
        QTest::addColumn<QuestionKind>("kind");
        QTest::addColumn<QString>("problemId");
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QStringList>("correct");
        QTest::addColumn<bool>("right");
        QTest::addColumn<QString>("select");

        using K = QuestionKind;
        // clang-format off
        QTest::newRow("single, right")             << K::SingleChoice   << "p-code-single" << QStringList{"B"}           << QStringList{"B"}       << true  << "2";
        QTest::newRow("single, wrong")             << K::SingleChoice   << "p-code-single" << QStringList{"C"}           << QStringList{"B"}       << false << "3";
        QTest::newRow("single, no answer key")     << K::SingleChoice   << "p-code-single" << QStringList{"B"}           << QStringList{}          << false << "2";
        QTest::newRow("multiple, any order")       << K::MultipleChoice << "p-code-multi"  << QStringList{"C", "A"}      << QStringList{"A", "C"}  << true  << "3,1";
        QTest::newRow("multiple, one too many")    << K::MultipleChoice << "p-code-multi"  << QStringList{"A", "B", "C"} << QStringList{"A", "C"}  << false << "1,2,3";
        QTest::newRow("eight options, E and B")    << K::EightOptions   << "p-code-plus"   << QStringList{"E", "B"}      << QStringList{"B", "E"}  << true  << "5,2";
        QTest::newRow("eight options, one of two") << K::EightOptions   << "p-code-plus"   << QStringList{"B"}           << QStringList{"B", "E"}  << false << "2";
        QTest::newRow("eight options, no letter")  << K::EightOptions   << "p-code-plus"   << QStringList{"甲", "B"}     << QStringList{"B", "甲"} << true  << "2";
        QTest::newRow("true/false, true")          << K::TrueFalse      << "p-code-judge"  << QStringList{"T"}           << QStringList{"T"}       << true  << "1";
        QTest::newRow("true/false, false for T")   << K::TrueFalse      << "p-code-judge"  << QStringList{"F"}           << QStringList{"T"}       << false << "2";
        // clang-format on
    }

    void gradeCodeAndPost()
    {
        QFETCH(QuestionKind, kind);
        QFETCH(QString, problemId);
        QFETCH(QStringList, selection);
        QFETCH(QStringList, correct);
        QFETCH(bool, right);
        QFETCH(QString, select);

        prepareQuestion(problemId);
        AnswerSubmission answers;
        QElapsedTimer clock;
        clock.start();
        answers.openQuestion(clock);
        QSignalSpy answered(&answers, &AnswerSubmission::answered);
        QDialog dialog;
        // The dialog's "result" property carries the answer key that the grade is checked against.
        dialog.setProperty("result", correct);

        // run() yields 1 for a right answer and 0 for a wrong one, in addition to the outcome's
        // own right flag.
        QCOMPARE(submitInRun(answers, dialog, kind, selection), right ? 1 : 0);
        const AnswerOutcome outcome = answers.outcome(&dialog);
        QVERIFY(outcome.submitted);
        QCOMPARE(outcome.right, right);
        QCOMPARE(outcome.selection, selection);
        QCOMPARE(outcome.select, select);
        QCOMPARE(outcome.post, AnswerPost::Accepted);
        // An accepted post leaves no notice for the host to show.
        QVERIFY(outcome.notice().isEmpty());

        // What reached the service, and what it paid, is what the host is told.
        const QJsonObject body = postedBody();
        QCOMPARE(body.value("select").toString(), select);
        QCOMPARE(body.value("problemId").toString(), problemId);
        // toInt(-1) keeps a missing or non-numeric duration from matching an outcome duration of
        // 0.
        QCOMPARE(body.value("duration").toInt(-1), outcome.duration);
        QCOMPARE(sim->answers().size(), 1);
        // The coins in the outcome must equal what lessonsim recorded for this one answer.
        QCOMPARE(outcome.coins, sim->answers().last().coins);
        QCOMPARE(answered.size(), 1);
        // The answered signal carries the same outcome, once per submission.
        QCOMPARE(answered.first().first().value<AnswerOutcome>().coins, outcome.coins);
        QCOMPARE(answered.first().first().value<AnswerOutcome>().select, select);

        // The answer record others read, written once by the submission.
        QCOMPARE(app("respondence").toBool(), true);
        QCOMPARE(app("select").toString(), select);
        QCOMPARE(app("duration").toInt(), outcome.duration);
    }

    // "none" opens no clock. "old" opens one and lets more than a second pass. "old,new" then
    // opens a second clock just before submitting.
    void durationFromQuestionClock_data()
    {
        QTest::addColumn<QString>("clocks");
        QTest::newRow("no question opened") << "none";
        QTest::newRow("opened a second ago") << "old";
        QTest::newRow("a newer question opened") << "old,new";
    }

    void durationFromQuestionClock()
    {
        QFETCH(QString, clocks);

        prepareQuestion("p-code-single");
        AnswerSubmission answers;
        QElapsedTimer older;
        QElapsedTimer newer;
        if (clocks.contains("old")) {
            older.start();
            answers.openQuestion(older);
            // Waits past one second so that a duration in whole seconds is at least 1, which makes
            // the lower bound below checkable.
            QTRY_VERIFY(older.hasExpired(1000));
        }
        if (clocks.contains("new")) {
            newer.start();
            // The newer clock replaces the older one as the open question's clock, so the duration
            // counts from here even though the older clock has passed a second.
            answers.openQuestion(newer);
        }
        QDialog dialog;
        dialog.setProperty("result", QStringList{"B"});
        QCOMPARE(submitInRun(answers, dialog, QuestionKind::SingleChoice, {"B"}), 1);
        // With no clock opened the duration is 0. Otherwise it counts the whole seconds of the
        // open clock, so its upper bound is that clock's elapsed seconds, read after the
        // submission.
        const int duration = answers.outcome(&dialog).duration;

        // Whole seconds since the question that is open now began.
        if (clocks == "none")
            QCOMPARE(duration, 0);
        else if (clocks == "old")
            QVERIFY2(duration >= 1 && duration <= older.elapsed() / 1000,
                     qPrintable(QString::number(duration)));
        else
            QVERIFY2(duration <= newer.elapsed() / 1000, qPrintable(QString::number(duration)));
        // The posted duration and the application property must both equal the outcome's duration
        // in every case.
        QCOMPARE(postedBody().value("duration").toInt(-1), duration);
        QCOMPARE(app("duration").toInt(), duration);
    }

    void outcomeIsPerRun()
    {
        // A dialog kept for the next question: a run that ends without an answer reports none, not
        // the previous question's.
        prepareQuestion("p-code-judge");
        AnswerSubmission answers;
        QDialog dialog;
        dialog.setProperty("result", QStringList{"T"});
        QCOMPARE(submitInRun(answers, dialog, QuestionKind::TrueFalse, {"T"}), 1);
        QVERIFY(answers.outcome(&dialog).submitted);
        QVERIFY(answers.outcome(&dialog).coins > 0);

        // A second modal run on the same dialog, ended by a rejection without any submit.
        QTimer::singleShot(0, &dialog, &QDialog::reject);
        QCOMPARE(answers.run(&dialog), int(QDialog::Rejected));
        const AnswerOutcome second = answers.outcome(&dialog);
        QVERIFY(!second.submitted);
        QCOMPARE(second.coins, 0);
        QVERIFY(second.notice().isEmpty());
        // The rejected run posted nothing, so lessonsim still holds only the first answer.
        QCOMPARE(sim->answers().size(), 1);
    }
};

QTEST_MAIN(TestAnswerSubmission)
#include "tst_answersubmission.moc"
