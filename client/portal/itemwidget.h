#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class ItemWidget;
}

// A fixed 400 x 200 rounded panel of text rows. Complete, but no window of the program creates it
// yet.
class ItemWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ItemWidget(QWidget *parent = nullptr);
    ~ItemWidget() override;

private:
    std::unique_ptr<Ui::ItemWidget> m_ui;
};
