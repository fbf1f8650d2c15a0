// Screenshots of a question dialog, the coin award and the assessment panel on a real display,
// saved into the build folder (screenshots/classroom-*.png) for a person to look at. Each is also
// laid over a stand-in lesson page, since the overlays darken what lies under them.
#include "classroom/choicequestiondialog.h"
#include "classroom/classroomassessmentwidget.h"
#include "classroom/goldawardwidget.h"
#include "classroom/redpacketwidget.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimerEvent>
#include <QToolButton>
#include <QtTest>

namespace {

QString shotPath(const QString &name)
{
    const QString folder = QStringLiteral(VANTREL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/classroom-") + name + QStringLiteral(".png");
}

// A light page with some text, standing in for the class page under an overlay.
QImage lessonPage(QSize size)
{
    QImage page(size, QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor("#f4f7fb"));
    QPainter p(&page);
    p.setPen(QColor("#2a3b4c"));
    QFont font = p.font();
    font.setPixelSize(28);
    p.setFont(font);
    for (int y = 60; y < size.height(); y += 90)
        p.drawText(40, y, QStringLiteral("第1讲 巧算乘法 · 课堂练习 · 12 × 25 = ?"));
    return page;
}

bool saveOver(QWidget *w, const QString &name)
{
    // Pending layout requests first, so that labels whose text just changed have their size.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QPixmap shot = w->grab();
    QImage composed = lessonPage(shot.size());
    QPainter p(&composed);
    p.drawPixmap(0, 0, shot);
    p.end();
    return composed.save(shotPath(name)) && !shot.isNull();
}

// Something other than the background was drawn inside the rectangle.
bool hasContent(const QImage &image, const QRect &r)
{
    const QRgb first = image.pixel(r.topLeft());
    for (int y = r.top(); y <= r.bottom(); y += 3)
        for (int x = r.left(); x <= r.right(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace

class TestClassroomScreens : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        QApplication::setFont(QFont(QStringLiteral("微软雅黑")));
    }

    void choiceDialog()
    {
        ChoiceQuestionDialog dialog;
        dialog.setOptionCount(4);
        dialog.setType(1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.pushButton->click();
        dialog.pushButton_3->click();
        QTRY_VERIFY(dialog.pushButtonSubmit->isEnabled());
        QVERIFY(saveOver(&dialog, "choice"));
        const QImage image = dialog.grab().toImage();
        QVERIFY(hasContent(image, dialog.backgroundWidget->geometry()));
    }

    void coinAward()
    {
        auto *award = new GoldAwardWidget(nullptr, 2, 5);
        award->show();
        QVERIFY(QTest::qWaitForWindowExposed(award));
        award->stopAnimation();
        for (int i = 0; i < 8; ++i) { // the coin grown, the glow turned a little
            QTimerEvent tick(1);
            QCoreApplication::sendEvent(award, &tick);
        }
        QVERIFY(saveOver(award, "award"));
        const QImage image = award->grab().toImage();
        const QPoint centre = image.rect().center();
        // The coin is drawn in the middle, gold over the dimmed page.
        const QColor middle = image.pixelColor(centre + QPoint(60, 0));
        QVERIFY2(middle.red() > 150 && middle.green() > 100 && middle.blue() < 120,
                 qPrintable(middle.name()));
        delete award;
    }

    void assessmentPanel()
    {
        auto *panel = new ClassroomAssessmentWidget(nullptr);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        panel->toolButton_4->click();
        const auto tags = panel->stackedWidget->currentWidget()->findChildren<QPushButton *>();
        tags.at(1)->click();
        tags.at(5)->click();
        panel->textEdit->setPlainText(QStringLiteral("老师讲得很清楚，例题很有意思。"));
        QTRY_VERIFY(panel->toolButtonSubmit->isEnabled());
        QVERIFY(saveOver(panel, "assessment"));
        const QImage image = panel->grab().toImage();
        QVERIFY(hasContent(image, QRect(panel->widget->mapTo(panel, QPoint()), panel->widget->size())));
        delete panel;
    }

    void redPacket()
    {
        auto *packet = new RedPacketWidget(nullptr, 10);
        packet->show();
        QVERIFY(QTest::qWaitForWindowExposed(packet));
        QVERIFY(saveOver(packet, "redpacket"));
        delete packet;
    }
};

QTEST_MAIN(TestClassroomScreens)
#include "tst_classroomscreens.moc"
