#pragma once

#include <QDialog>
#include <QPoint>

namespace Ui {
class AboutDialog;
}

// Logo, name, running version, service line and legal notice; dragged by the mouse, freed on close.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

    void setVersion(const QString &version);

protected:

private slots:
    void on_pushButtonClose_clicked();

private:
    Ui::AboutDialog *ui;
};
