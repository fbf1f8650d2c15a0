#pragma once

#include "ui_videolinkwheatwidget.h"
#include "usernamewidget.h"

#include <QPointer>
#include <QWidget>

// One link-mic video cell: a child widget of the live window into whose native window the engine
// renders a participant's video. Until the video arrives it shows a background with the
// participant's round photo. A cell in use carries the participant's unifiedId as its object name
// and the dynamic property "visiable" true; LinkCellPool hands cells out and takes them back.
class VideoLinkWheatWidget : public QWidget, public Ui::VideoLinkWheatWidget
{
    Q_OBJECT

public:
    explicit VideoLinkWheatWidget(QWidget *parent);

    UsernameWidget *usernameWidget() const { return m_usernameWidget; }
    void setUsernameWidget(UsernameWidget *widget) { m_usernameWidget = widget; }

    // Shows the picture at path, judged by its content whatever its extension; the default photo
    // when it does not load. The file is never renamed.
    void setPhoto(QString path);
    // The decoded photo, or the default photo for a null one.
    void setPhotoPixmap(const QPixmap &photo);
    void setMicrophoneMute(bool mute);
    // 0 shows the photo, 1 hides it.
    void setPhotoVisible(int visible);
    QWidget *widgetBackground() const { return WidgetBackground; }

    static QPixmap defaultPhoto();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<UsernameWidget> m_usernameWidget;
};
