#pragma once

#include <QLineEdit>

// A line edit that reports focus changes, so the login window can restyle the field's frame.
class LineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit LineEdit(QWidget *parent = nullptr);

signals:
    void loseFocus();
    void hasFocus();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
