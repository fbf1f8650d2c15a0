#pragma once

#include <QScrollArea>
#include <QString>

// The settings dialog's page: tells which section has scrolled into view, by the title of that
// section's button ("系统设置", "设备检测", "版本更新").
class ScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit ScrollArea(QWidget *parent = nullptr);

    // The section title for a running sum of scroll steps (minus the scroll position). Positions of
    // 1 to 10 px name no section, so a slight nudge at the top keeps the checked button; the very
    // top always names the first section.
    static QString sectionAt(int sum);

signals:
    void updateButtonState(QString text);

protected:
    void scrollContentsBy(int dx, int dy) override;

private:
    int m_sum = 0;
};
