/*
 * Checks the free grading and coding functions of questionanswer.h through data-driven rows. Each
 * _data slot builds a table, and its test slot fetches one row and calls the function the row
 * names. Single, multiple and true/false grading are checked against right, wrong and empty input.
 * Coding turns chosen letters into comma-separated option numbers, and a true/false answer into a
 * digit. An empty answer key never grades as right, not even against an empty answer.
 */
#include "classroom/questionanswer.h"

#include <QtTest>

// Grading and coding of answers, as the answer post carries them.
class TestQuestionAnswer : public QObject
{
    Q_OBJECT

private slots:
    void grading_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<QStringList>("correct");
        QTest::addColumn<bool>("right");
        // clang-format off
        QTest::newRow("single right")            << "single"   << QStringList{"B"}           << QStringList{"B"}      << true;
        QTest::newRow("single wrong")            << "single"   << QStringList{"A"}           << QStringList{"B"}      << false;
        QTest::newRow("single nothing chosen")   << "single"   << QStringList{}              << QStringList{"B"}      << false;
        QTest::newRow("single no answer key")    << "single"   << QStringList{"B"}           << QStringList{}         << false;
        QTest::newRow("multiple any order")      << "multiple" << QStringList{"C", "A"}      << QStringList{"A", "C"} << true;
        QTest::newRow("multiple one missing")    << "multiple" << QStringList{"A"}           << QStringList{"A", "C"} << false;
        QTest::newRow("multiple one too many")   << "multiple" << QStringList{"A", "B", "C"} << QStringList{"A", "C"} << false;
        // The same count with one different letter is wrong, so multiple grading compares the
        // letters, not their number.
        QTest::newRow("multiple same count off") << "multiple" << QStringList{"A", "B"}      << QStringList{"A", "C"} << false;
        QTest::newRow("multiple no answer key")  << "multiple" << QStringList{}              << QStringList{}         << false;
        QTest::newRow("judge true right")        << "judge"    << QStringList{"T"}           << QStringList{"T"}      << true;
        QTest::newRow("judge false wrong")       << "judge"    << QStringList{"F"}           << QStringList{"T"}      << false;
        QTest::newRow("judge no answer key")     << "judge"    << QStringList{"T"}           << QStringList{}         << false;
        // clang-format on
    }
    void grading()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, answer);
        QFETCH(QStringList, correct);
        QFETCH(bool, right);
        if (kind == QLatin1String("single"))
            QCOMPARE(isRightSingle(answer, correct), right);
        else if (kind == QLatin1String("multiple"))
            QCOMPARE(isRightMultiple(answer, correct), right);
        else
            QCOMPARE(isRightJudgement(answer.value(0), correct), right);
    }

    void coding_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("coded");
        // clang-format off
        QTest::newRow("one letter")       << QStringList{"B"}                     << "2";
        // Each letter is coded by its place in the alphabet, kept in the order given: A, C and H
        // give "1,3,8".
        QTest::newRow("several in order") << QStringList{"A", "C", "H"}           << "1,3,8";
        // "Z", the empty entry and lower-case "a" are dropped, which leaves A and C as "1,3".
        QTest::newRow("foreign entries")  << QStringList{"A", "Z", "", "a", "C"} << "1,3";
        QTest::newRow("nothing")          << QStringList{}                        << "";
        // clang-format on
    }
    void coding()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, coded);
        QCOMPARE(codeChoiceSelection(selection), coded);
    }

    void judgementCodes()
    {
        // T codes to "1" and F to "2"; the question dialog tests expect the same digits in the
        // posted "select".
        QCOMPARE(codeJudgement(QStringLiteral("T")), QStringLiteral("1"));
        QCOMPARE(codeJudgement(QStringLiteral("F")), QStringLiteral("2"));
    }
};

QTEST_GUILESS_MAIN(TestQuestionAnswer)
#include "tst_questionanswer.moc"
