#pragma once

#include <QWidget>

#include "ui_threesplitscreentitlewidget.h"

// The translucent strip along the top of the live-lesson windows and of the two-pane replay: the
// logo, the lesson's name, minimise and close. Its host creates it with itself as parent (a
// frameless window of its own, owned by the host) and sizes, places and slides it.
//
// Close is the pupil's way out: with the hand up or while linked the pupil confirms first; the
// leaving itself is the Controller's (Controller::leaveLesson).
class ThreeSplitScreenTitleWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ThreeSplitScreenTitleWidget(QWidget *parent = nullptr);
    ~ThreeSplitScreenTitleWidget() override;

    // Shown as plain text: the name comes from the service's pages.
    void setLessonName(const QString &name);
    QString lessonName() const;

    // The confirmations of a leave with the hand up and while linked.
    static const char *const handsUpLeaveText;
    static const char *const linkedLeaveText;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void on_pushButtonSet_clicked();
    void on_pushButtonMinimized_clicked();
    void on_pushButtonClose_clicked();

private:
    // Runs the confirmation box centred on the whole desktop; true when the pupil confirms.
    bool confirmLeave(const QString &text);

    Ui::ThreeSplitScreenTitleWidget ui;
};
