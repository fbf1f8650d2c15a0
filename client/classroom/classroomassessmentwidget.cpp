/*
 * Runs the lesson rating panel: the star buttons pick a score and a tag page, the tag buttons and
 * a comment complete the rating, and submit posts it. The score is kept in score, and the chosen
 * tags are gathered into selectedLabels only on submit. After every star choice, tag toggle, text
 * change and paint, updateSubmitButton decides whether submit is enabled and styled as active. The
 * comment is held to kMaxComment characters by cutting it in the text-change slot. mayRate reads
 * the service reply that decides whether the panel is offered.
 */
#include "classroomassessmentwidget.h"

#include "service/httputil.h"
#include "kit/windowlook.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>

// The images are compiled into this static library; nothing else would pull them in.
static void initClassroomResources()
{
    Q_INIT_RESOURCE(classroom);
}

namespace {

const char *const kInactiveStyle =
    "QToolButton{background-color: #770082f5;font:25px;color:#ffffff;border:1px solid "
    "#770082f5;border-radius:25px;}";
const char *const kActiveStyle =
    "QToolButton{background-color: #0082F5;font:25px;color:#ffffff;border:1px solid "
    "#0082F5;border-radius:25px;}QToolButton::hover{background-color: "
    "#225CFF;font:25px;color:#ffffff;border:1px "
    "solid #225CFF;border-radius:25px;}QToolButton::pressed{background-color: "
    "#0082F5;font:25px;color:#ffffff;"
    "border:1px solid #0082F5;border-radius:25px;}";
// The counter text set below assumes this limit of 100.
constexpr int kMaxComment = 100;

} // namespace

ClassroomAssessmentWidget::ClassroomAssessmentWidget(QWidget *parent) : QWidget(parent)
{
    initClassroomResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_DeleteOnClose);
    // Covers the whole virtual desktop, all screens together, as the primary screen reports it.
    setFixedSize(QGuiApplication::primaryScreen()->virtualGeometry().size());
    textEdit->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{background: #ffffff;width: 8px;}QScrollBar::handle:vertical{background: "
        "#999999;min-height: 40px;width: 8px;border-radius:4px;}"));
    score = 0;
    // Submit starts in the dimmed style, to match its disabled state.
    toolButtonSubmit->setStyleSheet(QString::fromUtf8(kInactiveStyle));
    // The rule is applied on paints as well; a tag's toggle applies it at once.
    for (QPushButton *tag : tags())
        connect(tag, &QPushButton::toggled, this, &ClassroomAssessmentWidget::updateSubmitButton);
}

ClassroomAssessmentWidget::~ClassroomAssessmentWidget() = default;

QList<QPushButton *> ClassroomAssessmentWidget::tags() const
{
    // Stars, submit and close are QToolButtons, which are not QPushButtons, so only the push
    // buttons of the tag pages count as tags.
    return findChildren<QPushButton *>();
}

void ClassroomAssessmentWidget::clearTags()
{
    for (QPushButton *tag : tags())
        tag->setChecked(false);
}

bool ClassroomAssessmentWidget::anyTagChecked() const
{
    for (QPushButton *tag : tags()) {
        if (tag->isChecked())
            return true;
    }
    return false;
}

void ClassroomAssessmentWidget::updateSubmitButton()
{
    // A rating needs its stars: without them the service would get a score of 0.
    const bool ready = score > 0 && anyTagChecked() && !textEdit->toPlainText().isEmpty();
    // Restyles only when the state changes, since every paint also calls this.
    if (toolButtonSubmit->isEnabled() == ready)
        return;
    toolButtonSubmit->setEnabled(ready);
    toolButtonSubmit->setStyleSheet(QString::fromUtf8(ready ? kActiveStyle : kInactiveStyle));
}

bool ClassroomAssessmentWidget::event(QEvent *event)
{
    if (event->type() == QEvent::Paint)
        updateSubmitButton();
    return QWidget::event(event);
}

void ClassroomAssessmentWidget::chooseStars(int count)
{
    const QList<QToolButton *> stars{toolButton, toolButton_2, toolButton_3, toolButton_4, toolButton_5};
    // Stars up to count are checked and the rest cleared: 3 checks the first three stars and
    // unchecks the fourth and fifth.
    for (int i = 0; i < stars.size(); ++i)
        stars.at(i)->setChecked(i < count);
    // Shows the tag page whose index equals the star count.
    stackedWidget->setCurrentIndex(count);
    // Tags chosen under an earlier score are dropped.
    clearTags();
    score = count;
    updateSubmitButton();
}

void ClassroomAssessmentWidget::on_toolButton_clicked()
{
    chooseStars(1);
}

void ClassroomAssessmentWidget::on_toolButton_2_clicked()
{
    chooseStars(2);
}

void ClassroomAssessmentWidget::on_toolButton_3_clicked()
{
    chooseStars(3);
}

void ClassroomAssessmentWidget::on_toolButton_4_clicked()
{
    chooseStars(4);
}

void ClassroomAssessmentWidget::on_toolButton_5_clicked()
{
    chooseStars(5);
}

QString ClassroomAssessmentWidget::cutComment(const QString &text, int maxLength)
{
    if (text.size() <= maxLength)
        return text;
    int length = maxLength;
    // A cut between a high surrogate and its low half would leave half a character: with a limit
    // of 100 and a pair at units 99 and 100, the text is cut to 99 units.
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

void ClassroomAssessmentWidget::on_textEdit_textChanged()
{
    // Runs before the cut as well, so emptying the comment disables submit at once.
    updateSubmitButton();
    const QString text = textEdit->toPlainText();
    if (text.size() > kMaxComment) {
        // Raises this slot once more, with the cut text.
        textEdit->setPlainText(cutComment(text, kMaxComment));
        // setPlainText moves the cursor to the start; moving it to the end lets typing resume
        // there.
        textEdit->moveCursor(QTextCursor::End);
        return;
    }
    // Reached only with a text within the limit, for example "42/100".
    label_3->setText(QStringLiteral("%1/100").arg(text.size()));
}

void ClassroomAssessmentWidget::on_toolButtonClose_clicked()
{
    // Closing discards the comment; with WA_DeleteOnClose, the close also deletes the panel.
    textEdit->clear();
    close();
}

void ClassroomAssessmentWidget::on_toolButtonSubmit_clicked()
{
    // The slot is public and may be called directly, so the enabled state is checked again here.
    if (!toolButtonSubmit->isEnabled())
        return;
    selectedLabels.clear();
    for (QPushButton *tag : tags()) {
        if (tag->isChecked())
            selectedLabels.append(tag->text());
    }
    clearTags();
    // The tags are sent as one comma-joined string in child order, for example "A,B" for two
    // checked tags.
    const QString labels = selectedLabels.join(QLatin1Char(','));
    qDebug() << "==========================text===================" << labels;
    QVariantMap params{{QStringLiteral("labels"), labels},
                       {QStringLiteral("score"), score},
                       {QStringLiteral("content"), textEdit->toPlainText()}};
    // The URL is read from the application property curriculumAssessmentUrl on each submit.
    HttpUtil::getInstance()->curriculumAssessment(
        QCoreApplication::instance()->property("curriculumAssessmentUrl").toString(), params);
    clearTags();
    textEdit->clear();
    close();
}

bool ClassroomAssessmentWidget::mayRate(const QByteArray &reply)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    // A parse error or a body that is not an object, an empty one included, refuses the rating.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QJsonValue code = object.value(QStringLiteral("code"));
    const QJsonValue value = object.value(QStringLiteral("value"));
    // Both keys must be JSON numbers equal to 0; a string "0" or a missing key gives false.
    return code.isDouble() && code.toDouble() == 0.0 && value.isDouble() && value.toDouble() == 0.0;
}
