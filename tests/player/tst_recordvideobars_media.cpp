#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "imslider.h"
#include "recordvideotoolbar.h"
#include "testclip.h"
#include "vlcplayer.h"

class TestRecordVideoBarsMedia : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(TestRecordVideoBarsMedia)
#include "tst_recordvideobars_media.moc"
