#include "mainwidget.h"

#include "kit/windowactions.h"

#include "aboutdialog.h"
#include "bridge.h"
#include "kit/windowlook.h"
#include "pageaddress.h"
#include "periphery/usageanalytics.h"
#include "portalhost.h"
#include "service/httputil.h"

#include "processstart.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QTimer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>

#include <utility>

// Outside any namespace, as Q_INIT_RESOURCE requires; the images live in a static library.
static void initPortalResources()
{
    Q_INIT_RESOURCE(portal_main);
}

namespace {

constexpr int kFirstRegistrationDelayMs = 3000;

QString appText(const char *name)
{
    return qApp->property(name).toString();
}

} // namespace

MainWidget::MainWidget(QWidget *parent) : QWidget(parent)
{
    initPortalResources();
    setupUi(this);
    setFramelessLook(this, Qt::Window);
    setWindowTitle(QStringLiteral("OrvessaTavrin学生端"));
    setToolTip(QStringLiteral("OrvessaTavrin学生端"));

    QTimer::singleShot(kFirstRegistrationDelayMs, this, &MainWidget::initWebChannel);
    connect(webEngineView, &QWebEngineView::loadStarted, this, [this]() { m_loading = true; });
    connect(webEngineView, &QWebEngineView::loadFinished, this, &MainWidget::onLoadFinished);
    webEngineView->setContextMenuPolicy(Qt::NoContextMenu);
    pushButtonBack->hide();
    pushButtonAbout->setToolTip(QStringLiteral("设置"));
    pushButtonMinimize->setToolTip(QStringLiteral("最小化"));
    pushButtonClose->setToolTip(QStringLiteral("关闭"));

    m_menu = std::make_unique<QMenu>();
    m_menu->addAction(QStringLiteral("关于"));
    connect(m_menu.get(), &QMenu::triggered, this, &MainWidget::onMenuTriggered);

    connect(addWindowShortcut(this, QStringLiteral("&openLogAction"), QKeySequence(QStringLiteral("Ctrl+L"))),
            &QAction::triggered, this, &MainWidget::openLogFolder);

    connect(addWindowShortcut(this, QStringLiteral("&closeAction"), QKeySequence(QStringLiteral("Ctrl+F4"))),
            &QAction::triggered, this, [this]() { animateClickWhileShown(pushButtonClose); });

    pushButtonAbout->hide();
    pushButton->setChecked(true);
}

MainWidget::~MainWidget() = default;

void MainWidget::selectCourseListTab()
{
    pushButton->setChecked(true);
    animateClickWhileShown(pushButton);
}

void MainWidget::loadUrl(const QString &url)
{
    reactivatePage();
    webEngineView->setUrl(QUrl(url, QUrl::TolerantMode));
}

void MainWidget::setBackButtonVisible(bool visible)
{
    pushButtonBack->setVisible(visible);
}

void MainWidget::showAndRefresh()
{
    reactivatePage();
    showMaximized();
    runPageScript(QString::fromLatin1(PageAddress::refreshScript));
}

void MainWidget::runPageScript(const QString &script)
{
    QWebEnginePage *page = webEngineView->page();
    if (m_reloading || page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded) {
        // One telling is enough for a document loaded afresh.
        if (!m_scriptsAfterLoad.contains(script))
            m_scriptsAfterLoad << script;
        return;
    }
    page->runJavaScript(script);
}

// Hidden, the course page is seen by nobody until the pupil comes back from the lesson, which can
// last hours: its document, its script heap and the pictures of its view are given back (the page
// keeps its address and history and loads again when it is needed). A load under way is left to
// finish: it would be lost.
void MainWidget::releasePage()
{
    QWebEnginePage *page = webEngineView->page();
    if (isVisible() || page->isVisible() || m_loading ||
        page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        return;
    page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
}

void MainWidget::reactivatePage()
{
    QWebEnginePage *page = webEngineView->page();
    if (page->lifecycleState() == QWebEnginePage::LifecycleState::Active)
        return;
    m_reloading = true;
    page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
}

QWebChannel *MainWidget::webChannel() const
{
    return webEngineView->page()->webChannel();
}

QString MainWidget::reportToolPath()
{
    return vantrel::system::siblingProgram(QStringLiteral("Nudrek"));
}

QString MainWidget::logFolderPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/log");
}

QStringList MainWidget::reportToolArguments(const QString &mobile, const QString &logFolder)
{
    if (mobile.isEmpty() || !QFileInfo(logFolder).isDir())
        return {};
    return {mobile, logFolder};
}

void MainWidget::setNickname(QString nickName)
{
    const QString text = nickName + QLatin1Char('!');
    const QFontMetrics metrics(label_2->font());
    const int width = label_2->width();
    label_2->setText(metrics.horizontalAdvance(text) > width ? metrics.elidedText(text, Qt::ElideRight, width)
                                                             : text);
}

void MainWidget::showEvent(QShowEvent *event)
{
    setNickname(appText("nickName"));
    QWidget::showEvent(event);
}

void MainWidget::on_pushButton_clicked()
{
    const QString url = PageAddress::url(PageAddress::Page::CourseList);
    // The address carries the login token: only its page part goes to the log.
    qDebug() << "课程列表的url：" << QUrl(url).adjusted(QUrl::RemoveQuery).toString();
    if (PortalHost *host = PortalHost::get())
        host->loadMainWidgetUrl(url);
}

void MainWidget::on_pushButton_3_clicked()
{
    const QString url = PageAddress::url(PageAddress::Page::LessonList);
    qDebug() << "我的课程的url：" << QUrl(url).adjusted(QUrl::RemoveQuery).toString();
    if (PortalHost *host = PortalHost::get())
        host->loadMainWidgetUrl(url);
}

void MainWidget::on_pushButtonSetting_clicked()
{
    if (PortalHost *host = PortalHost::get())
        host->openSettings();
}

void MainWidget::on_pushButtonLogout_clicked()
{
    PortalHost *host = PortalHost::get();
    if (host)
        host->stopLoginStatusTimer();
    close();
    if (host) {
        host->unloadMainWidgetPage();
        host->showLoginWidget();
    }
    // The session's end is recorded before the call: the login window is up during its wait, and a
    // login made there must not have its start taken for this session's end.
    trackAppEvent(AppEventEnd);
    // The reply is not examined: the pupil is logged out here whatever the service says.
    HttpUtil::getInstance()->logout(appText("logoutUrl"));
}

void MainWidget::on_pushButtonAbout_clicked()
{
    HttpUtil::getInstance()->getVersion(QStringLiteral("%1?source=%2").arg(appText("versionUrl")).arg(4),
                                        true);
    if (PortalHost *host = PortalHost::get())
        host->openSettings();
}

void MainWidget::on_pushButtonMinimize_clicked()
{
    showMinimized();
}

void MainWidget::on_pushButtonClose_clicked()
{
    if (PortalHost *host = PortalHost::get())
        host->beforeClose();
    const QStringList arguments = reportToolArguments(appText("mobile"), logFolderPath());
    if (!arguments.isEmpty()) {
        // Detached: the tool goes on with the log folder after the client has quit.
        if (!vantrel::system::startDetached(reportToolPath(), arguments,
                                            QCoreApplication::applicationDirPath()))
            qWarning().noquote() << "MainWidget: cannot start" << reportToolPath();
    }
    trackAppEvent(AppEventEnd);
    close();
    QCoreApplication::exit(0);
}

void MainWidget::closeEvent(QCloseEvent *event)
{
    PortalHost *host = PortalHost::get();
    if (host && redirectWindowSystemClose(this, event, [host]() { host->closeProgram(); }))
        return;
    QWidget::closeEvent(event);
}

void MainWidget::on_pushButtonBack_clicked()
{
    webEngineView->back();
}

void MainWidget::onLoadFinished(bool ok)
{
    Q_UNUSED(ok)
    initWebChannel();
    m_loading = false;
    m_reloading = false;
    for (const QString &script : std::exchange(m_scriptsAfterLoad, {}))
        webEngineView->page()->runJavaScript(script);
}

void MainWidget::onMenuTriggered(QAction *action)
{
    const QString text = action ? action->text() : QString();
    // The entries' texts are not Latin-1: compared as the text they are.
    if (text == QStringLiteral("设置")) {
        if (PortalHost *host = PortalHost::get())
            host->openSettings();
    } else if (text == QStringLiteral("关于")) {
        auto *about = new AboutDialog(this); // frees itself when closed
        about->setVersion(QCoreApplication::applicationVersion());
        about->exec();
    }
}

void MainWidget::initWebChannel()
{
    registerBridge(webEngineView->page());
}

void MainWidget::openLogFolder()
{
    ::openLogFolder();
}
