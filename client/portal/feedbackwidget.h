#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class FeedbackWidget;
}

// A frameless white panel with a drop shadow, a close button and four text rows. Complete, but
// no window of the program creates it yet.
class FeedbackWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FeedbackWidget(QWidget *parent = nullptr);
    ~FeedbackWidget() override;

private slots:
    void on_pushButtonClose_clicked();

private:
    std::unique_ptr<Ui::FeedbackWidget> m_ui;
};
