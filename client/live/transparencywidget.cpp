#include "transparencywidget.h"

#include "linkmicnotice.h"

#include "kit/appproperties.h"
#include "kit/windowlook.h"

TransparencyWidget::TransparencyWidget(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // From the courseware pane's left edge to the middle of the space right of the teacher pane, the
    // whole height: the buttons sit at the courseware pane's bottom right corner on it.
    setFixedSize(panelSize(AppProperties::widgetPptVideoWidth(),
                           AppProperties::widgetTeacherVideoWidth(), desktopSize().width(),
                           primaryScreenSize().height()));
}

TransparencyWidget::~TransparencyWidget() = default;

QSize TransparencyWidget::panelSize(int pptWidth, int teacherWidth, int desktopWidth, int screenHeight)
{
    return QSize(int(pptWidth + (desktopWidth - pptWidth - teacherWidth) * 0.5), screenHeight);
}
