/*
 * Runs the login window: an SMS-code page and a password page whose field contents decide which
 * buttons are enabled, a countdown after a code is sent, and the login request itself. Requests go
 * through HttpUtil and wait in nested event loops; m_requestPending turns away clicks and keys
 * meanwhile, and a QPointer to the window tells whether it was deleted during the wait. A
 * successful login hands its reply to Session, stores or clears the remembered credentials and,
 * after handOverMs, hides the window and has PortalHost show the main window with the lesson or
 * course list.
 */
#include "loginwidget.h"

#include "kit/windowactions.h"
#include "ui_loginwidget.h"

#include "kit/session.h"
#include "kit/toast.h"
#include "kit/windowdrag.h"
#include "kit/windowlook.h"
#include "loginprogressdialog.h"
#include "loginsetttingwidget.h"
#include "mainwidget.h"
#include "pageaddress.h"
#include "periphery/textscramble.h"
#include "periphery/usageanalytics.h"
#include "portalhost.h"
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "userdatautil.h"

#include <QAction>
#include <QColor>
#include <QCursor>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QRegExpValidator>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <memory>

// Shown for any reply that is empty, is not a JSON object with "code", or that JsonUtil cannot
// read.
const char *const LoginWidget::networkErrorText = "网络错误，请稍后重试";

namespace {

const char kUnknownMobileText[] = "手机号未注册，请前往OrvessaTavrin手机App注册 ";
const char kObtainText[] = "获取验证码";
constexpr int kUnknownMobileCode = 1003;

// Qt reads #770082f5 as alpha 0x77 over the login button's #0082F5, so a disabled button shows as
// a faded version of the enabled blue.
const char kObtainDisabledLook[] = "QPushButton{background-color:#770082f5;color:#ffffff;font-size:18px;"
                                   "margin-right:10px;border-radius:25px;}";
const char kObtainEnabledLook[] =
    "QPushButton{background-color:#00A7FF;color:#ffffff;font-size:18px;margin-right:10px;border-radius:25px;}"
    "QPushButton:hover{background-color:#0086FF;}"
    "QPushButton:pressed{background-color:#00A7FF;}";
const char kLoginDisabledLook[] = "QPushButton{background-color:#770082f5;color:#ffffff;font-size:25px;"
                                  "border:1px solid #770082f5;border-radius:25px;}";
const char kLoginEnabledLook[] = "QPushButton{background-color:#0082F5;border:1px solid "
                                 "#0082F5;color:#ffffff;font-size:25px;border-radius:25px;}"
                                 "QPushButton:hover{background-color:#225CFF;border:1px solid #225CFF;}"
                                 "QPushButton:pressed{background-color:#0082F5;border:1px solid #0082F5;}";
// %1 is filled with the frame's object name, so the ID selector styles that frame only and not the
// line edit inside it.
const char kFrameFocusLook[] = "#%1{border:1px solid #0099ff;border-radius:25px;background-color:#ffffff;}";
const char kFrameBlurLook[] = "#%1{border:1px solid #FFCCCC;border-radius:25px;background-color:#ffffff;}";

// An application property read as text; a property never set reads as an empty text, which then
// goes to HttpUtil as the address.
QString appText(const char *name)
{
    return qApp->property(name).toString();
}

// A reply counts only when it is a JSON object that carries "code": an empty body, a page of
// another kind or an object without "code" is a failed request, never a success.
bool hasReplyCode(const QByteArray &reply)
{
    // An empty or non-JSON body gives a null document, whose isObject() is false.
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    return document.isObject() && document.object().contains(QLatin1String("code"));
}

// An attempt's progress dialog goes when the attempt ends: each attempt makes its own, and a
// hidden one would go on animating for as long as the login window lives.
void dismissProgress(LoginProgressDialog *progress)
{
    // Hidden at once and deleted when control returns to the event loop.
    progress->hide();
    progress->deleteLater();
}

} // namespace

LoginWidget::LoginWidget(QWidget *parent) : QWidget(parent), ui(new Ui::LoginWidget)
{
    Q_INIT_RESOURCE(portal_login);
    ui->setupUi(this);
    setFramelessLook(this, Qt::Dialog, ui->widgetBackground, QColor(kGreyShadowColour));
    WindowDrag::install(this, WindowDrag::Limit::CursorOnAvailableBottom);
    // Every close deletes the window, which is why the request paths below hold a QPointer to it
    // and handOver hides rather than closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("OrvessaTavrin学生端"));
    setToolTip(QStringLiteral("OrvessaTavrin学生端"));

    // Keeps the phone slot from enabling the obtain button until timerEvent ends the countdown.
    isCountingDown = false;

    // One validator serves both phone fields: 11 digits, a 1 and then 3 to 9. QRegExpValidator
    // still lets a shorter prefix be typed, so the length checks in the text slots decide the
    // buttons.
    auto *phoneValidator = new QRegExpValidator(QRegExp(QStringLiteral("^[1][3-9][0-9]{9}$")), this);
    ui->lineEditPhone->setValidator(phoneValidator);
    ui->lineEditPhone_2->setValidator(phoneValidator);
    ui->lineEditPhone->setMaxLength(11);
    ui->lineEditPhone_2->setMaxLength(11);
    // Digits only, of any length; the login button asks for at least 6.
    ui->lineEditVerification->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[0-9]*$")), this));

    // Each field recolours its own frame when it gains or loses focus.
    connectFocusLook(ui->lineEditPhone, ui->lineEditWidget);
    connectFocusLook(ui->lineEditVerification, ui->lineEditWidget_2);
    connectFocusLook(ui->lineEditPhone_2, ui->lineEditWidget_3);
    connectFocusLook(ui->lineEditPassword, ui->lineEditWidget_4);

    // Esc and Ctrl+F4 both go through the close button, so its closing steps run either way.
    connect(addShortcut(QStringLiteral("&escAction"), QKeySequence(Qt::Key_Escape)), &QAction::triggered,
            this, [this]() { animateClickWhileShown(ui->pushButtonClose); });
    // The key presses the button visibly and clicks it once the press is over. Pressed while a
    // request waits, that click would come after the request has ended and send another: the key
    // counts when it is pressed.
    const auto clickLogin = [this]() {
        if (m_requestPending)
            return;
        // Page 0 is the SMS login, page 1 the password login.
        QPushButton *button =
            ui->stackedWidget->currentIndex() == 0 ? ui->pushButtonLogin : ui->pushButtonLogin_2;
        animateClickWhileShown(button);
    };
    connect(addShortcut(QStringLiteral("&returnAction"), QKeySequence(Qt::Key_Return)), &QAction::triggered,
            this, clickLogin);
    connect(addShortcut(QStringLiteral("&enterAction"), QKeySequence(Qt::Key_Enter)), &QAction::triggered,
            this, clickLogin);
    connect(addShortcut(QStringLiteral("&openLogAction"), QKeySequence(QStringLiteral("Ctrl+L"))),
            &QAction::triggered, this, &LoginWidget::openLogFolder);
    connect(addShortcut(QStringLiteral("&closeAction"), QKeySequence(QStringLiteral("Ctrl+F4"))),
            &QAction::triggered, this, [this]() { animateClickWhileShown(ui->pushButtonClose); });

    // Every button starts disabled and every clear button hidden; the text slots enable and show
    // them as the fields fill.
    setObtainEnabled(false);
    setLoginEnabled(ui->pushButtonLogin, false);
    setLoginEnabled(ui->pushButtonLogin_2, false);

    ui->lineEditPhone_2->clear();
    ui->lineEditPassword->clear();
    // The window always opens on the SMS page.
    ui->stackedWidget->setCurrentIndex(0);
    ui->pushButtonClear_3->hide();
    ui->pushButtonClear->hide();
    ui->pushButtonClear_4->hide();
    ui->pushButtonClear_2->hide();

    ui->pushButtonClose->setToolTip(QStringLiteral("关闭"));
    ui->pushButtonSetting->setToolTip(QStringLiteral("设置"));
}

LoginWidget::~LoginWidget()
{
    delete ui;
}

QAction *LoginWidget::addShortcut(const QString &text, const QKeySequence &key)
{
    return addWindowShortcut(this, text, key);
}

void LoginWidget::connectFocusLook(QObject *field, QWidget *frame)
{
    // The static_cast requires each field passed in to be a LineEdit; frame is the context of both
    // connections, so they end when it is destroyed.
    auto *edit = static_cast<LineEdit *>(field);
    connect(edit, &LineEdit::hasFocus, frame, [frame]() {
        frame->setStyleSheet(QString::fromLatin1(kFrameFocusLook).arg(frame->objectName()));
    });
    connect(edit, &LineEdit::loseFocus, frame, [frame]() {
        frame->setStyleSheet(QString::fromLatin1(kFrameBlurLook).arg(frame->objectName()));
    });
}

void LoginWidget::setObtainEnabled(bool enabled)
{
    // The look and the enabled state change together, so a disabled button never keeps the enabled
    // look.
    ui->pushButtonObtainVerification->setStyleSheet(
        QString::fromLatin1(enabled ? kObtainEnabledLook : kObtainDisabledLook));
    ui->pushButtonObtainVerification->setEnabled(enabled);
}

void LoginWidget::setLoginEnabled(QWidget *button, bool enabled)
{
    button->setStyleSheet(QString::fromLatin1(enabled ? kLoginEnabledLook : kLoginDisabledLook));
    button->setEnabled(enabled);
}

void LoginWidget::showNotice(const QString &text)
{
    auto *toast = new Toast(this, 15, text);
    // Frameless alone: the notice is drawn inside the login window, near its top.
    toast->setWindowFlags(Qt::FramelessWindowHint);
    // The notice is centred across the window's width, 10 pixels below its top.
    toast->move((width() - toast->width()) / 2, 10);
    toast->show();
}

// ---- Showing and input rules ----

void LoginWidget::showEvent(QShowEvent *event)
{
    // Every show starts from empty fields and disabled buttons and then refills from the store;
    // each setText fires the text slots, which enable whatever the refilled texts allow.
    ui->lineEditPhone_2->clear();
    ui->lineEditPassword->clear();
    ui->lineEditPhone->clear();
    ui->lineEditVerification->clear();

    setObtainEnabled(false);
    setLoginEnabled(ui->pushButtonLogin, false);
    setLoginEnabled(ui->pushButtonLogin_2, false);

    UserDataUtil *store = UserDataUtil::getInstance();
    const bool remember = store->getValue(QStringLiteral("rememberPassword")).toBool();
    // The stored values are kept scrambled; the stored mobile serves both pages.
    const QString mobile = unscrambleText(store->getValue(QStringLiteral("mobile")).toString());
    ui->lineEditPhone->setText(mobile);
    ui->lineEditPhone_2->setText(mobile);
    ui->lineEditPassword->setText(unscrambleText(store->getValue(QStringLiteral("password")).toString()));
    // The verification field stays empty, so right after a show only the password login can be
    // enabled.
    ui->lineEditPhone->setFocus();
    // Set after the texts are read: a change to unchecked fires on_checkBoxRemember_stateChanged,
    // which erases the stored mobile and password.
    ui->checkBoxRemember->setChecked(remember);

    QWidget::showEvent(event);
}

void LoginWidget::on_lineEditPhone_textChanged(const QString &)
{
    // For example, 11 digits and a 6-digit code with no countdown enable both buttons; 11 digits
    // during a countdown leave obtain as it is and disable login; fewer than 11 disable both, even
    // during a countdown.
    const int phone = ui->lineEditPhone->text().size();
    const int code = ui->lineEditVerification->text().size();
    ui->pushButtonClear_3->setVisible(phone > 0);
    if (phone >= 11 && !isCountingDown)
        setObtainEnabled(true);
    if (phone >= 11 && code >= 6 && !isCountingDown) {
        setObtainEnabled(true);
        setLoginEnabled(ui->pushButtonLogin, true);
        return;
    }
    if (phone < 11) {
        setObtainEnabled(false);
        setLoginEnabled(ui->pushButtonLogin, false);
    } else {
        setLoginEnabled(ui->pushButtonLogin, false);
    }
}

void LoginWidget::on_lineEditVerification_textChanged(const QString &)
{
    const QString code = ui->lineEditVerification->text();
    ui->pushButtonClear->setVisible(!code.isEmpty());
    // Unlike the phone slot, this one ignores isCountingDown, so a code typed during the countdown
    // can enable login.
    setLoginEnabled(ui->pushButtonLogin, ui->lineEditPhone->text().size() >= 11 && code.size() >= 6);
}

void LoginWidget::updatePasswordLoginButton()
{
    // Any non-empty password counts; the phone needs its 11 characters.
    setLoginEnabled(ui->pushButtonLogin_2,
                    ui->lineEditPhone_2->text().size() >= 11 && !ui->lineEditPassword->text().isEmpty());
}

void LoginWidget::on_lineEditPhone_2_textChanged(const QString &)
{
    ui->pushButtonClear_4->setVisible(!ui->lineEditPhone_2->text().isEmpty());
    updatePasswordLoginButton();
}

void LoginWidget::on_lineEditPassword_textChanged(const QString &)
{
    ui->pushButtonClear_2->setVisible(!ui->lineEditPassword->text().isEmpty());
    updatePasswordLoginButton();
}

void LoginWidget::on_pushButtonClear_3_clicked()
{
    // Clearing also fires the field's text slot, which updates the buttons; focus returns to the
    // field for retyping.
    ui->lineEditPhone->clear();
    ui->pushButtonClear_3->hide();
    ui->lineEditPhone->setFocus();
}

void LoginWidget::on_pushButtonClear_clicked()
{
    ui->lineEditVerification->clear();
    ui->pushButtonClear->hide();
    ui->lineEditVerification->setFocus();
}

void LoginWidget::on_pushButtonClear_4_clicked()
{
    ui->lineEditPhone_2->clear();
    ui->pushButtonClear_4->hide();
    ui->lineEditPhone_2->setFocus();
}

void LoginWidget::on_pushButtonClear_2_clicked()
{
    ui->lineEditPassword->clear();
    ui->pushButtonClear_2->hide();
    ui->lineEditPassword->setFocus();
}

void LoginWidget::on_pushButtonPasswordLogin_clicked()
{
    // Toggles between the two pages; the button's text then names the page not shown.
    if (ui->stackedWidget->currentIndex() == 1) {
        ui->stackedWidget->setCurrentIndex(0);
        ui->pushButtonPasswordLogin->setText(QStringLiteral("密码登录"));
    } else {
        ui->stackedWidget->setCurrentIndex(1);
        ui->pushButtonPasswordLogin->setText(QStringLiteral("验证码登录"));
    }
}

void LoginWidget::on_checkBoxRemember_stateChanged(int state)
{
    UserDataUtil *store = UserDataUtil::getInstance();
    // Only the two full states act; unchecking erases the stored mobile and password at once, not
    // at the next login.
    if (state == Qt::Checked) {
        store->setValue(QStringLiteral("rememberPassword"), true);
    } else if (state == Qt::Unchecked) {
        store->setValue(QStringLiteral("rememberPassword"), false);
        store->setValue(QStringLiteral("mobile"), QString());
        store->setValue(QStringLiteral("password"), QString());
    }
}

// ---- SMS code and countdown ----

void LoginWidget::on_pushButtonObtainVerification_clicked()
{
    // The request waits in a nested event loop; a second click meanwhile must not send another.
    if (m_requestPending)
        return;
    m_requestPending = true;
    // The window deletes itself when closed, and a close by the window system may come while the
    // request waits.
    const QPointer<LoginWidget> self(this);
    // The code is asked for the first page's phone exactly as typed.
    const QByteArray reply =
        HttpUtil::getInstance()->getVerification(appText("obtainVerificationUrl"), ui->lineEditPhone->text());
    // If the window was deleted during the wait, nothing of it is touched, m_requestPending
    // included.
    if (!self)
        return;
    m_requestPending = false;

    QVariantMap map;
    // Both failure paths leave the obtain button as it was, so the user can ask again.
    if (!hasReplyCode(reply) || !JsonUtil::getCodeInfo(reply, map)) {
        showNotice(QString::fromUtf8(networkErrorText));
        return;
    }
    if (map.value(QStringLiteral("code")).toInt() != 0) {
        showNotice(map.value(QStringLiteral("message")).toString());
        return;
    }
    // The countdown lives in two dynamic properties: timerId for killTimer and count for the
    // seconds left.
    isCountingDown = true;
    setProperty("timerId", startTimer(1000, Qt::CoarseTimer));
    setProperty("count", countdownSeconds);
    ui->pushButtonObtainVerification->setText(QStringLiteral("%1s").arg(countdownSeconds));
    setObtainEnabled(false);
}

void LoginWidget::timerEvent(QTimerEvent *)
{
    // Each tick shows count and then lowers it; on the tick where it reaches 0 the label returns
    // to the obtain text at once. With countdownSeconds at 3, for instance: the click shows 3s,
    // the ticks at 1 s and 2 s show 3s and 2s, and the tick at 3 s restores the label, so the wait
    // lasts countdownSeconds seconds.
    const int n = property("count").toInt();
    ui->pushButtonObtainVerification->setText(QStringLiteral("%1s").arg(n));
    setProperty("count", n - 1);
    if (n - 1 == 0) {
        killTimer(property("timerId").toInt());
        ui->pushButtonObtainVerification->setText(QString::fromUtf8(kObtainText));
        // Enabled again only for a full 11-character phone; otherwise the phone slot enables it
        // once the number is complete, since isCountingDown is cleared next.
        setObtainEnabled(ui->lineEditPhone->text().size() == 11);
        isCountingDown = false;
    }
}

// ---- Logins ----

void LoginWidget::on_pushButtonLogin_clicked()
{
    login(LoginKind::Sms);
}

void LoginWidget::on_pushButtonLogin_2_clicked()
{
    login(LoginKind::Password);
}

void LoginWidget::login(LoginKind kind)
{
    // Return, Enter and clicks keep arriving while the request waits: one login at a time.
    if (m_requestPending)
        return;

    // Each attempt makes its own progress dialog, centred over the window; every ending below
    // dismisses it or passes it on to handOver.
    auto *progress = new LoginProgressDialog(this);
    progress->show();
    progress->move(centredIn(rect(), progress->size()));

    const bool sms = kind == LoginKind::Sms;
    // The SMS login uses the first page's phone with the code, the password login the second
    // page's phone with the password.
    const QString mobile = sms ? ui->lineEditPhone->text() : ui->lineEditPhone_2->text();
    const QString password = ui->lineEditPassword->text();
    m_requestPending = true;
    // The window (and its progress dialog with it) may be closed and deleted while the request
    // waits; then the reply goes unused.
    const QPointer<LoginWidget> self(this);
    const QByteArray reply = sms ? HttpUtil::getInstance()->loginFast(appText("loginFastUrl"), mobile,
                                                                      ui->lineEditVerification->text())
                                 : HttpUtil::getInstance()->login(appText("loginUrl"), mobile, password);
    // The progress dialog was a child of the window and was deleted with it.
    if (!self) {
        qWarning() << "LoginWidget: closed while the login request waited; its reply is not used";
        return;
    }
    m_requestPending = false;

    QVariantMap map;
    // hasReplyCode turns away empty and non-object replies before JsonUtil reads them.
    if (!hasReplyCode(reply) || !JsonUtil::getLoginInfo(reply, map)) {
        dismissProgress(progress);
        showNotice(QString::fromUtf8(networkErrorText));
        return;
    }

    const int code = map.value(QStringLiteral("code")).toInt();
    if (code != 0) {
        // A refused login changes neither the identity nor the remembered credentials.
        dismissProgress(progress);
        // A password login refused with code 1003 shows kUnknownMobileText; an SMS login with the
        // same code shows the reply's own message.
        if (!sms && code == kUnknownMobileCode)
            showNotice(QString::fromUtf8(kUnknownMobileText));
        else
            showNotice(map.value(QStringLiteral("message")).toString());
        return;
    }

    // The SMS login's reply types the identifiers as numbers, the password login's as texts.
    Session::takeOverLogin(map, sms);
    if (!sms) {
        QCoreApplication *app = QCoreApplication::instance();
        // The version check's offer stays unless this reply brings one of its own.
        if (map.contains(QStringLiteral("path")))
            app->setProperty("path", map.value(QStringLiteral("path")).toString());
        if (map.contains(QStringLiteral("versionCode")))
            app->setProperty("versionCode", map.value(QStringLiteral("versionCode")).toString());
    }

    // Recorded only for a login the service accepted.
    trackAppEvent(AppEventStart);
    // Until the hand-over, the window is busy with this login: a click, Return or Enter meanwhile
    // would send the used code again, or log in a second time under the login just begun.
    m_requestPending = true;
    // The timer's context is this window, so the hand-over never runs on a deleted window; the
    // dialog is tracked on its own and checked in handOver.
    QPointer<LoginProgressDialog> attempt(progress);
    QTimer::singleShot(handOverMs, this, [this, kind, attempt]() { handOver(kind, attempt); });

    // Written before the hand-over runs: with remember unchecked the stored mobile is cleared, and
    // an SMS login leaves the stored password untouched.
    UserDataUtil *store = UserDataUtil::getInstance();
    const bool remember = ui->checkBoxRemember->isChecked();
    store->setValue(QStringLiteral("mobile"), remember ? scrambleText(mobile) : QString());
    if (!sms)
        store->setValue(QStringLiteral("password"), remember ? scrambleText(password) : QString());
}

void LoginWidget::handOver(LoginKind kind, QPointer<LoginProgressDialog> progress)
{
    // Ends the busy state that login set for the wait before the hand-over.
    m_requestPending = false;
    if (progress)
        dismissProgress(progress);
    // Hidden, not closed: a close would delete the window.
    hide();

    PortalHost *host = PortalHost::get();
    // Without a PortalHost the login window just stays hidden.
    if (!host)
        return;
    host->showMainWidget();
    // The course-list tab's animated click ends 100 ms from now and loads the course list, which
    // so replaces the lesson page after an SMS login.
    if (MainWidget *main = host->mainWidget())
        main->selectCourseListTab();

    const bool sms = kind == LoginKind::Sms;
    // SMS logins open the lesson list, password logins the course list.
    const QString url = PageAddress::url(sms ? PageAddress::Page::LessonList : PageAddress::Page::CourseList);
    // The address carries the login token: only its page part goes to the log.
    const QString logged = QUrl(url).adjusted(QUrl::RemoveQuery).toString();
    if (sms)
        qDebug().noquote() << "chaturl: " + logged;
    else
        qDebug().noquote() << QStringLiteral("课程列表的url：") + logged;
    host->loadMainWidgetUrl(url);
}

// ---- Window ----

void LoginWidget::openLogFolder()
{
    ::openLogFolder();
}

void LoginWidget::on_pushButtonSetting_clicked()
{
    // Without a parent the popup is a window of its own, which frees itself on close. Its
    // top-right corner is placed at the cursor: a popup 300 wide with the cursor at (1000, 200)
    // lands at (700, 200).
    auto *popup = new LoginSetttingWidget(nullptr);
    popup->show();
    const QPoint cursor = QCursor::pos();
    popup->move(cursor.x() - popup->width(), cursor.y());
}

void LoginWidget::closeEvent(QCloseEvent *event)
{
    PortalHost *host = PortalHost::get();
    // When redirectWindowSystemClose takes the close it is given host->closeProgram to run and the
    // base handler is skipped; otherwise the ordinary close goes on and deletes the window.
    // Without a PortalHost the ordinary close always runs.
    if (host && redirectWindowSystemClose(this, event, [host]() { host->closeProgram(); }))
        return;
    QWidget::closeEvent(event);
}

void LoginWidget::on_pushButtonClose_clicked()
{
    // beforeClose runs while the window still exists; close() then goes through closeEvent, and
    // quit ends the application's event loop.
    if (PortalHost *host = PortalHost::get())
        host->beforeClose();
    close();
    QCoreApplication::quit();
}
