// The lesson assessment panel against lessonsim: stars and tag pages, when submit is enabled, the
// 100-character comment, the posted rating and the close button; and how the rating-permission
// reply reads.
#include "classroom/classroomassessmentwidget.h"
#include "classroomtest.h"
#include "controllertest.h"
#include "core/controller.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

using namespace classroomtest;

namespace {

// Star buttons in order, so index n-1 is the button for n stars.
QList<QToolButton *> stars(ClassroomAssessmentWidget &w)
{
    return {w.toolButton, w.toolButton_2, w.toolButton_3, w.toolButton_4, w.toolButton_5};
}

// Looks only among the buttons of one page, because the same tag text appears on several pages.
// Returns null when that page has no such tag.
QPushButton *tagOnPage(ClassroomAssessmentWidget &w, int page, const QString &text)
{
    for (QPushButton *tag : w.stackedWidget->widget(page)->findChildren<QPushButton *>()) {
        if (tag->text() == text)
            return tag;
    }
    return nullptr;
}

QStringList texts(const QList<QPushButton *> &tags)
{
    QStringList list;
    for (QPushButton *tag : tags)
        list << tag->text();
    return list;
}

} // namespace

class TestAssessment : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;
    std::unique_ptr<lessonsim::LessonSim> sim;
    // Parent for every panel the tests make. Panels made on the stack leave it when destroyed, and
    // panels made with new delete themselves on close.
    QWidget m_live;

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        startController(m_config.path()); // takes the rating's reply and frees it
    }

    void init()
    {
        QString error;
        sim = startClassroomLessonSim(&error);
        QVERIFY2(sim, qPrintable(error));
        // enterLesson() leaves lessonsim with no records, so only the panel's own requests appear
        // below.
        QVERIFY2(enterLesson(*sim, &error), qPrintable(error));
    }

    void cleanup()
    {
        QVERIFY(networkIdle());
        sim.reset();
    }

    void initialState()
    {
        ClassroomAssessmentWidget w(&m_live);
        // The panel covers the whole virtual desktop and starts on page 5 with no score chosen, an
        // empty counter and submit disabled.
        QCOMPARE(w.size(), QGuiApplication::primaryScreen()->virtualGeometry().size());
        QVERIFY(w.testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(w.stackedWidget->currentIndex(), 5);
        QCOMPARE(w.chosenScore(), 0);
        QCOMPARE(w.label_3->text(), QStringLiteral("0/100"));
        QVERIFY(!w.toolButtonSubmit->isEnabled());
        for (QToolButton *star : stars(w))
            QVERIFY(star->isCheckable() && !star->isChecked());
        QCOMPARE(w.textEdit->placeholderText(), QStringLiteral("请输入评价描述"));
    }

    void tagPages()
    {
        ClassroomAssessmentWidget w(&m_live);
        // Tags by star count, where the page index equals the stars chosen: page 0 has none, pages
        // 1 and 2 share the low set, page 3 has its own, and pages 4 and 5 share the high set.
        const QStringList low{"缺乏重点", "内容老旧", "枯燥乏味", "思路混乱", "态度恶劣"};
        const QStringList high{"直击考点", "内容生动", "结构清晰", "方法实用",
                               "耐心细致", "讲解透彻", "思路清晰", "通俗易懂"};
        const QList<QStringList> pages{
            {}, low, low, {"缺乏重点", "内容单薄", "难度不当", "思路混乱", "态度较差"}, high, high};
        QCOMPARE(w.stackedWidget->count(), 6);
        int all = 0;
        for (int i = 0; i < pages.size(); ++i) {
            // The tag order is the object tree's: page by page, first row then second row.
            QCOMPARE(texts(w.stackedWidget->widget(i)->findChildren<QPushButton *>()), pages.at(i));
            all += pages.at(i).size();
        }
        QCOMPARE(w.tags().size(), all);
        // 0 + 5 + 5 + 5 + 8 + 8 = 31, and tags() lists every one of them across all pages.
        QCOMPARE(all, 31);
        for (QPushButton *tag : w.tags()) {
            QVERIFY(tag->isCheckable());
            QVERIFY(tag->minimumSize() == QSize(90, 30));
        }
    }

    void starsChoosePages_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        // Each row chooses stars twice, checking tags in between. "the same number again" shows
        // the tags are emptied even when the page does not change.
        QTest::newRow("2 then 3") << 2 << 3;
        QTest::newRow("5 then 1") << 5 << 1;
        QTest::newRow("the same number again") << 4 << 4;
    }

    void starsChoosePages()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        ClassroomAssessmentWidget w(&m_live);
        w.show();
        stars(w).at(first - 1)->click();
        QCOMPARE(w.stackedWidget->currentIndex(), first);
        QCOMPARE(w.chosenScore(), first);
        const auto firstTags = w.stackedWidget->widget(first)->findChildren<QPushButton *>();
        // Checks the first and the last tag of the first page, so the check at the end has
        // something to clear.
        firstTags.first()->click();
        firstTags.last()->click();
        stars(w).at(second - 1)->click();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(stars(w).at(i)->isChecked(), i < second);
        QCOMPARE(w.stackedWidget->currentIndex(), second);
        QCOMPARE(w.chosenScore(), second);
        // Choosing stars always empties the tag choice.
        for (QPushButton *tag : w.tags())
            QVERIFY(!tag->isChecked());
    }

    void submitRule_data()
    {
        QTest::addColumn<int>("starCount");
        QTest::addColumn<bool>("tag");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("enabled");
        // Submit needs all three of a star, a tag and a comment; each of the other rows leaves out
        // one or more.
        QTest::newRow("star, tag and comment") << 3 << true << "讲得好" << true;
        QTest::newRow("comment without a tag") << 3 << false << "讲得好" << false;
        QTest::newRow("tag without a comment") << 3 << true << "" << false;
        QTest::newRow("tag and comment without a star") << 0 << true << "讲得好" << false;
        QTest::newRow("nothing") << 0 << false << "" << false;
    }

    void submitRule()
    {
        QFETCH(int, starCount);
        QFETCH(bool, tag);
        QFETCH(QString, comment);
        QFETCH(bool, enabled);
        ClassroomAssessmentWidget w(&m_live);
        w.show();
        if (starCount > 0)
            stars(w).at(starCount - 1)->click();
        if (tag)
            w.stackedWidget->currentWidget()->findChildren<QPushButton *>().first()->click();
        w.textEdit->setPlainText(comment);
        w.repaint();
        QCOMPARE(w.toolButtonSubmit->isEnabled(), enabled);
        // The button's style sheet also reflects its state: the full colour when enabled, and a
        // translucent form of the same colour when disabled.
        QVERIFY(w.toolButtonSubmit->styleSheet().contains(enabled ? "#0082F5" : "#770082f5"));
        if (!enabled)
            return;
        // Taking back the tag, or emptying the comment, disables it again.
        w.stackedWidget->currentWidget()->findChildren<QPushButton *>().first()->click();
        QVERIFY(!w.toolButtonSubmit->isEnabled());
        w.stackedWidget->currentWidget()->findChildren<QPushButton *>().first()->click();
        QVERIFY(w.toolButtonSubmit->isEnabled());
        w.textEdit->clear();
        QVERIFY(!w.toolButtonSubmit->isEnabled());
        QVERIFY(w.toolButtonSubmit->styleSheet().contains("#770082f5"));
    }

    void commentCut_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        const QString emoji = QString::fromUtf8("😀"); // two UTF-16 units
        // The cut keeps at most 100 UTF-16 units and never splits a surrogate pair. 99 units plus
        // a two-unit emoji would make 101, so the emoji goes. 98 plus the emoji make exactly 100,
        // so it stays. 60 emoji are 120 units, so 50 remain.
        QTest::newRow("130 characters") << QString(130, 'x') << QString(100, 'x');
        QTest::newRow("exactly 100") << QString(100, QChar(0x8bfe)) << QString(100, QChar(0x8bfe));
        QTest::newRow("a pair across the cut") << QString(99, 'a') + emoji + "bc" << QString(99, 'a');
        QTest::newRow("a pair just inside") << QString(98, 'a') + emoji + "bc" << QString(98, 'a') + emoji;
        QTest::newRow("only pairs") << emoji.repeated(60) << emoji.repeated(50);
    }

    void commentCut()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        // The same cut applies both to the static function and to text put into the edit box,
        // whose counter then shows the kept length in UTF-16 units.
        QCOMPARE(ClassroomAssessmentWidget::cutComment(pasted), kept);
        ClassroomAssessmentWidget w(&m_live);
        w.show();
        w.textEdit->setPlainText(pasted);
        QCOMPARE(w.textEdit->toPlainText(), kept);
        QCOMPARE(w.label_3->text(), QStringLiteral("%1/100").arg(kept.size()));
        // No half of a pair is left behind.
        const QString text = w.textEdit->toPlainText();
        QVERIFY(text.isEmpty() || !text.back().isHighSurrogate());
    }

    // Labels are posted comma-joined in the page's own order, not in click order, so 通俗易懂 then
    // 直击考点 posts "直击考点,通俗易懂". The hostile comment must come back unchanged after the JSON round
    // trip.
    void postedRating_data()
    {
        QTest::addColumn<int>("starCount");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("labels");
        QTest::newRow("two tags on page 2") << 2 << QStringList{"缺乏重点", "思路混乱"} << "节奏太快"
                                            << "缺乏重点,思路混乱";
        QTest::newRow("one tag, no comma") << 5 << QStringList{"耐心细致"} << "很好"
                                           << "耐心细致";
        QTest::newRow("hostile comment")
            << 4 << QStringList{"通俗易懂", "直击考点"} << "he said \"ok\"\\\n{\"score\":1}"
            << "直击考点,通俗易懂";
    }

    void postedRating()
    {
        QFETCH(int, starCount);
        QFETCH(QStringList, checked);
        QFETCH(QString, comment);
        QFETCH(QString, labels);

        // Held by a QPointer because the panel deletes itself on close. QTRY_VERIFY below waits
        // until submitting has closed and freed it.
        QPointer<ClassroomAssessmentWidget> w = new ClassroomAssessmentWidget(&m_live);
        w->show();
        stars(*w).at(starCount - 1)->click();
        for (const QString &text : checked)
            tagOnPage(*w, starCount, text)->click();
        w->textEdit->setPlainText(comment);
        QVERIFY(w->toolButtonSubmit->isEnabled());
        w->toolButtonSubmit->click();
        QTRY_VERIFY(w.isNull());

        const lessonsim::RecordedRequest r = lastRequest(*sim, "curriculumAssessment");
        // A body that fails to parse is reported as a parse error here, rather than as a missing
        // field further down.
        QJsonParseError error{};
        const QJsonObject body = QJsonDocument::fromJson(r.body, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(body.value("labels").toString(), labels);
        // The score must be posted as a JSON number, not as text.
        QVERIFY(body.value("score").isDouble());
        QCOMPARE(body.value("score").toInt(), starCount);
        QCOMPARE(body.value("content").toString(), comment);
        // 3101 is the lesson that enterLesson() entered.
        QCOMPARE(body.value("classCourseId").toInt(), 3101);
        QCOMPARE(r.code, int(lessonsim::Code::Ok));
        // Exactly one rating is recorded, so the button posted only once.
        QCOMPARE(sim->ratings().size(), 1);
    }

    void closeSendsNothing()
    {
        QPointer<ClassroomAssessmentWidget> w = new ClassroomAssessmentWidget(&m_live);
        w->show();
        // Chooses stars, a tag and a comment, enough to make submitting possible, and then closes
        // instead.
        w->toolButton_3->click();
        w->stackedWidget->currentWidget()->findChildren<QPushButton *>().first()->click();
        w->textEdit->setPlainText("不错");
        w->toolButtonClose->click();
        QTRY_VERIFY(w.isNull());
        // A request made on the way would have been answered, and so recorded, by now.
        QVERIFY(networkIdle());
        QVERIFY(sim->requests("curriculumAssessment").isEmpty());
    }

    // Only a reply with code 0 and value the number 0 allows rating. A used rating, a refusal, an
    // empty or non-JSON body, a missing field, or a value given as text all refuse it.
    void mayRate_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("not rated yet") << QByteArray(R"({"code":0,"message":"ok","value":0})") << true;
        QTest::newRow("rated already") << QByteArray(R"({"code":0,"value":1})") << false;
        QTest::newRow("refused") << QByteArray(R"({"code":40012,"value":0})") << false;
        QTest::newRow("failed request (empty)") << QByteArray() << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << false;
        QTest::newRow("no value") << QByteArray(R"({"code":0})") << false;
        QTest::newRow("no code") << QByteArray(R"({"value":0})") << false;
        QTest::newRow("value as text") << QByteArray(R"({"code":0,"value":"0"})") << false;
    }

    void mayRate()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, allowed);
        QCOMPARE(ClassroomAssessmentWidget::mayRate(reply), allowed);
    }

    void mayRateFromTheService()
    {
        // The base URL comes from the application property that login leaves behind, with the
        // lesson and pupil that enterLesson() used.
        const QString url =
            QString("%1?classCourseId=3101&studentId=52001").arg(app("canAssessmentUrl").toString());
        HttpUtil::getInstance()->canAssessment(url);
        // lastRequest waits for lessonsim's record, so the reply read here is the one to this
        // call.
        QVERIFY(ClassroomAssessmentWidget::mayRate(lastRequest(*sim, "canAssessment").reply));
        // Lets the first check finish before the rating is posted, so the two records cannot mix.
        QVERIFY(networkIdle());
        QVariantMap params{{"labels", "很好"}, {"score", 5}, {"content", "好"}};
        // The rating is posted directly through HttpUtil, not through the panel.
        HttpUtil::getInstance()->curriculumAssessment(app("curriculumAssessmentUrl").toString(), params);
        QTRY_COMPARE(sim->ratings().size(), 1);
        QVERIFY(networkIdle());
        // Cleared so that lastRequest below finds only the second check's record, not the first
        // one's.
        sim->clearRecords();
        HttpUtil::getInstance()->canAssessment(url);
        // Once a rating is recorded, the same check no longer allows rating.
        QVERIFY(!ClassroomAssessmentWidget::mayRate(lastRequest(*sim, "canAssessment").reply));
    }
};

QTEST_MAIN(TestAssessment)
#include "tst_assessment.moc"
