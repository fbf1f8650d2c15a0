#include "canclehandsupwidget.h"

#include "linkmicmessages.h"
#include "linkmicnotice.h"
#include "linkmicresources.h"

#include "kit/appproperties.h"
#include "livehost.h"
#include "kit/messageboxdiallog.h"
#include "kit/windowlook.h"

namespace {

const char kConfirmText[] = "确定取消举手吗？";
const char kCancelledNotice[] = "你已取消举手";

} // namespace

CancleHandsUpWidget::CancleHandsUpWidget(QWidget *parent) : QWidget(parent)
{
    initLinkMicResources();
    ui.setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

CancleHandsUpWidget::~CancleHandsUpWidget() = default;

void CancleHandsUpWidget::on_pushButtonCancle_clicked()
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
    AppProperties::setWaitCommunication(false);
    if (LiveHost *host = LiveHost::get())
        host->cancelHand(linkmic::cancelHandUpMessage());
    // The button stays until the Controller learns that the teacher got the lowered hand.
    queueLinkMicNotice(QString::fromUtf8(kCancelledNotice), desktopSize());
}
