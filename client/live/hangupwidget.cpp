#include "hangupwidget.h"

#include "linkmicmessages.h"
#include "linkmicnotice.h"
#include "linkmicresources.h"

#include "kit/appproperties.h"
#include "livehost.h"
#include "kit/messageboxdiallog.h"
#include "kit/windowlook.h"

namespace {

const char kConfirmText[] = "确定要挂断吗？";
const char kHungUpNotice[] = "你已挂断连麦";

} // namespace

HangUpWidget::HangUpWidget(QWidget *parent) : QWidget(parent)
{
    initLinkMicResources();
    ui.setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

HangUpWidget::~HangUpWidget() = default;

void HangUpWidget::on_pushButtonHangUp_clicked()
{
    {
        MessageBoxDiallog box(nullptr, QString::fromUtf8(kConfirmText));
        if (box.exec() != 1)
            return;
    }
    // The teacher may have answered while the box asked (picked the pupil, ended the link): the
    // Controller hid this button then, and there is nothing left to confirm.
    if (!isVisible())
        return;
    // Back to the audience first, then the message; the role change makes the Controller hide this
    // button and the pupil's own video cell.
    if (LiveHost *host = LiveHost::get())
        host->hangUp(linkmic::hangUpMessage());
    AppProperties::setCommunication(false);
    queueLinkMicNotice(QString::fromUtf8(kHungUpNotice), primaryScreenSize());
}
