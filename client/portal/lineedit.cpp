/*
 * Emits hasFocus or loseFocus before the base class handles the focus change, so listeners restyle
 * first.
 */
#include "lineedit.h"

LineEdit::LineEdit(QWidget *parent) : QLineEdit(parent)
{
}

void LineEdit::focusInEvent(QFocusEvent *event)
{
    emit hasFocus();
    QLineEdit::focusInEvent(event);
}

void LineEdit::focusOutEvent(QFocusEvent *event)
{
    emit loseFocus();
    QLineEdit::focusOutEvent(event);
}
