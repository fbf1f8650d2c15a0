#include "toast.h"
#include "ui_toast.h"
#include "windowlook.h"

#include <QFontMetrics>
#include <QTimer>

Toast::Toast(QWidget *parent, int pixelSize, QString text)
    : QDialog(parent), ui(new Ui::Toast), m_hideTimer(new QTimer(this))
{
    ui->setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);

    ui->label->setText(text);
    ui->label->setAlignment(Qt::AlignCenter);

    // Measure the line with the most characters when the text has several.
    QString measured = text;
    if (text.contains(QLatin1Char('\n'))) {
        measured.clear();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.size() > measured.size())
                measured = line;
        }
    }
    QFont font = ui->label->font();
    font.setPixelSize(pixelSize);
    ui->label->setFont(font);
    const int width = QFontMetrics(font).horizontalAdvance(measured);
    ui->label->setFixedWidth(width);
    setFixedWidth(width + 39);
    // Settle the height now, so that a creator that centres the toast before showing it uses its real size.
    ensurePolished();
    adjustSize();

    m_hideTimer->setObjectName(QStringLiteral("hideTimer"));
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(showMs);
    connect(m_hideTimer, &QTimer::timeout, this, &Toast::timeUp);
}

Toast::~Toast()
{
    delete ui;
}

void Toast::showEvent(QShowEvent *event)
{
    m_hideTimer->start();
    QDialog::showEvent(event);
}

void Toast::timeUp()
{
    emit hideToast();
    close();
}
