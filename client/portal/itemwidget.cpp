/*
 * Only builds the panel from its Designer form; it has no behaviour of its own.
 */
#include "itemwidget.h"
#include "ui_itemwidget.h"

ItemWidget::ItemWidget(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::ItemWidget>())
{
    m_ui->setupUi(this);
}

ItemWidget::~ItemWidget() = default;
