#include "feedbackwidget.h"
#include "ui_feedbackwidget.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>

FeedbackWidget::FeedbackWidget(QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::FeedbackWidget>())
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(QStringLiteral("#444444")));
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(10);
    m_ui->backgroundWidget->setGraphicsEffect(shadow);
}

FeedbackWidget::~FeedbackWidget() = default;

void FeedbackWidget::on_pushButtonClose_clicked()
{
    hide();
    close();
}
