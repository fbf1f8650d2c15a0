#pragma once

#include "ui_classroomassessmentwidget.h"

#include <QByteArray>
#include <QStringList>
#include <QWidget>

class QPushButton;

// The lesson assessment panel: five stars, a page of tags for the number of stars, a comment of
// at most 100 characters, submit and close. Submitting posts the rating (HttpUtil::
// curriculumAssessment) and closes; closing discards it. Submit is enabled only with a star, a tag
// and a comment. Created when the service allows a rating (see mayRate); deletes itself on close.
class ClassroomAssessmentWidget : public QWidget, public Ui::ClassroomAssessmentWidget
{
    Q_OBJECT

public:
    explicit ClassroomAssessmentWidget(QWidget *parent = nullptr);
    ~ClassroomAssessmentWidget() override;

    void clearTags();
    QList<QPushButton *> tags() const;
    int chosenScore() const { return score; }

    // Whether the reply to HttpUtil::canAssessment allows a rating: a JSON object with the integer
    // "code" 0 and the integer "value" 0 (not rated yet). An empty body (a failed request), a body
    // that is no JSON object or lacks either key allows none.
    static bool mayRate(const QByteArray &reply);
    // The comment cut to at most maxLength UTF-16 units, never between the halves of a surrogate pair.
    static QString cutComment(const QString &text, int maxLength = 100);

public slots:
    void on_toolButtonClose_clicked();
    void on_toolButton_clicked();
    void on_toolButton_2_clicked();
    void on_toolButton_3_clicked();
    void on_toolButton_4_clicked();
    void on_toolButton_5_clicked();
    void on_textEdit_textChanged();
    void on_toolButtonSubmit_clicked();

protected:
    bool event(QEvent *event) override;

private:
    void chooseStars(int count);
    bool anyTagChecked() const;
    void updateSubmitButton();

    int score = 0;
    QStringList selectedLabels;
};
