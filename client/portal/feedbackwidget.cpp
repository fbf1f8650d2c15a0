/*
 * Builds the panel from its Designer form, gives it the frameless, shadowed look over
 * backgroundWidget, and makes its close button hide and close it.
 */
#include "feedbackwidget.h"
#include "ui_feedbackwidget.h"
#include "kit/windowlook.h"

#include <QColor>

FeedbackWidget::FeedbackWidget(QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::FeedbackWidget>())
{
    m_ui->setupUi(this);
    setFramelessLook(this, Qt::Widget, m_ui->backgroundWidget, QColor(kGreyShadowColour));
}

FeedbackWidget::~FeedbackWidget() = default;

void FeedbackWidget::on_pushButtonClose_clicked()
{
    hide();
    close();
}
