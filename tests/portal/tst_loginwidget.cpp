// The login window against lessonsim: input rules, button states, the countdown, both logins with
// the replies a broken or refusing service gives, and the remembered credentials.

#include "periphery/textscramble.h"
#include "portal/loginwidget.h"
#include "portaltest.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStackedWidget>
#include <QTimerEvent>
#include <QWindow>

#include <atomic>
#include <memory>

using lessonsim::Fault;
// Registering Fault as a metatype lets it be a data column in smsCodeFailures and loginFailures.
Q_DECLARE_METATYPE(lessonsim::Fault)

class TestLoginWidget : public QObject
{
    Q_OBJECT

private:
    // A fresh simulator is started for each test in init() and stopped in cleanup().
    std::unique_ptr<lessonsim::LessonSim> sim;
    // The window deletes itself on close, and QPointer then reads null. closedWhileRequestWaits
    // checks for that, and cleanup()'s delete of null does nothing.
    QPointer<LoginWidget> window;

    // A missing child name ends the whole run through qFatal, so no test goes on with a null
    // pointer.
    template <typename T> T *child(const char *name) const
    {
        T *found = window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    // Page 0 holds the phone and code fields of the SMS login. Page 1 holds the password login's
    // phone and password fields.
    QLineEdit *phone() const { return child<QLineEdit>("lineEditPhone"); }
    QLineEdit *code() const { return child<QLineEdit>("lineEditVerification"); }
    QLineEdit *phone2() const { return child<QLineEdit>("lineEditPhone_2"); }
    QLineEdit *password() const { return child<QLineEdit>("lineEditPassword"); }
    QPushButton *obtain() const { return child<QPushButton>("pushButtonObtainVerification"); }
    QPushButton *smsLogin() const { return child<QPushButton>("pushButtonLogin"); }
    QPushButton *passwordLogin() const { return child<QPushButton>("pushButtonLogin_2"); }
    QCheckBox *remember() const { return child<QCheckBox>("checkBoxRemember"); }
    QStackedWidget *pages() const { return child<QStackedWidget>("stackedWidget"); }

    // progressDialogs() collects the window's direct children that inherit LoginProgressDialog. A
    // dialog that has been deleted no longer appears.
    QList<QDialog *> progressDialogs() const
    {
        QList<QDialog *> found;
        for (QDialog *dialog : window->findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly))
            if (dialog->inherits("LoginProgressDialog"))
                found << dialog;
        return found;
    }
    // The page toggle is clicked only when the wrong page shows. With two pages, one click always
    // reaches the other. A failed QVERIFY here returns from this helper only.
    void showOnPage(int page)
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        if (pages()->currentIndex() != page)
            child<QPushButton>("pushButtonPasswordLogin")->click();
        QCOMPARE(pages()->currentIndex(), page);
    }

    // tick() sends the window a timer event carrying its "timerId" property, so the countdown
    // advances one step without a second of real waiting.
    void tick() const
    {
        QTimerEvent event(window->property("timerId").toInt());
        QCoreApplication::sendEvent(window, &event);
    }

    // Credentials are stored scrambled, the form the window reads back at start.
    void rememberCredentials(const QString &mobile, const QString &secret)
    {
        store()->setValue(QStringLiteral("rememberPassword"), true);
        store()->setValue(QStringLiteral("mobile"), scrambleText(mobile));
        store()->setValue(QStringLiteral("password"), scrambleText(secret));
    }

    // setIdentity() sets the four identity properties that a login writes to one marker, so tests
    // can see whether a login changed them.
    static void setIdentity(const QVariant &value)
    {
        for (const char *name : {"nickName", "token", "userId", "mobile"})
            qApp->setProperty(name, value);
    }

private slots:
    void initTestCase()
    {
        // The store writes into a test configuration directory rather than the user's own.
        useTestConfigDir();
        QVERIFY(testConfigDir().isValid());
    }

    void init()
    {
        // The remembered keys are cleared first, so every test starts as a first start unless it
        // remembers credentials itself.
        for (const char *key : {"rememberPassword", "mobile", "password"})
            store()->setValue(QLatin1String(key), QVariant());
        sim = startLessonSimForProgram();
        QVERIFY(sim);
        // A new window is made for every test but is not shown until the test asks.
        window = new LoginWidget(nullptr);
    }

    void cleanup()
    {
        // Deleting the window also cancels a pending hand-over to the main window.
        delete window;
        sim.reset();
    }

    void construction()
    {
        // With every field empty, all three buttons start disabled.
        QCOMPARE(window->windowTitle(), QStringLiteral("OrvessaTavrin学生端"));
        QCOMPARE(pages()->currentIndex(), 0);
        QVERIFY(!obtain()->isEnabled());
        QVERIFY(!smsLogin()->isEnabled());
        QVERIFY(!passwordLogin()->isEnabled());
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        QStringList shortcuts;
        // No shortcut repeats while its key is held, and the shortcuts are registered in this
        // order.
        for (QAction *action : window->actions()) {
            QVERIFY(!action->autoRepeat());
            shortcuts << action->shortcut().toString();
        }
        QCOMPARE(shortcuts, (QStringList{"Esc", "Return", "Enter", "Ctrl+L", "Ctrl+F4"}));
    }

    // The rows show the phone rules: a 2 is refused as the first or second digit, so "129" keeps
    // "19". Letters are dropped and a twelfth digit is refused. The code takes up to six digits,
    // and the password any characters up to 16.
    void typedInput_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("phone refuses a first 2") << "lineEditPhone"
                                                 << "2"
                                                 << "";
        QTest::newRow("phone refuses a second 2") << "lineEditPhone"
                                                  << "12"
                                                  << "1";
        QTest::newRow("phone takes 13") << "lineEditPhone"
                                        << "13"
                                        << "13";
        QTest::newRow("phone refuses a twelfth digit") << "lineEditPhone"
                                                       << "138001380001"
                                                       << "13800138000";
        QTest::newRow("phone refuses letters") << "lineEditPhone"
                                               << "13a8"
                                               << "138";
        QTest::newRow("password page phone likewise") << "lineEditPhone_2"
                                                      << "129"
                                                      << "19";
        QTest::newRow("code takes digits only") << "lineEditVerification"
                                                << "12a3-4"
                                                << "1234";
        QTest::newRow("code stops at six") << "lineEditVerification"
                                           << "1234567"
                                           << "123456";
        QTest::newRow("password takes anything up to 16") << "lineEditPassword"
                                                          << "pass word!12345678"
                                                          << "pass word!123456";
    }
    // keyClicks types key by key, so each key goes through the field's input rules, unlike
    // setText.
    void typedInput()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        // Fields of the SMS login are typed on page 0, the others on page 1.
        showOnPage(field == QLatin1String("lineEditPhone") || field == QLatin1String("lineEditVerification")
                       ? 0
                       : 1);
        auto *edit = child<QLineEdit>(field.toLatin1().constData());
        edit->setFocus();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), kept);
    }

    // The SMS code button needs a full phone number, and ten digits are not enough. The SMS login
    // also needs a six-digit code. The password login needs a full number and at least one
    // character of password.
    void buttonStates_data()
    {
        QTest::addColumn<QString>("phoneText");
        QTest::addColumn<QString>("codeText");
        QTest::addColumn<QString>("phone2Text");
        QTest::addColumn<QString>("passwordText");
        QTest::addColumn<bool>("obtainEnabled");
        QTest::addColumn<bool>("smsEnabled");
        QTest::addColumn<bool>("passwordEnabled");
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "" << false << false << false;
        QTest::newRow("ten digits") << "1380013800"
                                    << "123456"
                                    << ""
                                    << "" << false << false << false;
        QTest::newRow("phone, short code") << kMobile << "12345"
                                           << ""
                                           << "" << true << false << false;
        QTest::newRow("phone and code") << kMobile << "123456"
                                        << ""
                                        << "" << true << true << false;
        QTest::newRow("one-character password") << ""
                                                << "" << kMobile << "x" << false << false << true;
        QTest::newRow("password, short phone") << ""
                                               << ""
                                               << "1380013800"
                                               << "secret" << false << false << false;
        QTest::newRow("phone, no password") << ""
                                            << "" << kMobile << "" << false << false << false;
    }
    void buttonStates()
    {
        QFETCH(QString, phoneText);
        QFETCH(QString, codeText);
        QFETCH(QString, phone2Text);
        QFETCH(QString, passwordText);
        // All four fields are filled on page 0, including the password page's, and every button's
        // state is checked from them.
        showOnPage(0);
        QTest::keyClicks(phone(), phoneText);
        QTest::keyClicks(code(), codeText);
        QTest::keyClicks(phone2(), phone2Text);
        QTest::keyClicks(password(), passwordText);
        QTEST(obtain()->isEnabled(), "obtainEnabled");
        QTEST(smsLogin()->isEnabled(), "smsEnabled");
        QTEST(passwordLogin()->isEnabled(), "passwordEnabled");
        // The enabled look is the one drawn in the service's blue; the disabled one is faded.
        QCOMPARE(smsLogin()->styleSheet().contains(QLatin1String("#770082f5")), !smsLogin()->isEnabled());
    }

    // Each clear button belongs to the field named in its row, and the names do not pair up by any
    // pattern.
    void clearButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("phone") << "pushButtonClear_3"
                               << "lineEditPhone" << kMobile;
        QTest::newRow("code") << "pushButtonClear"
                              << "lineEditVerification"
                              << "1234";
        QTest::newRow("password page phone") << "pushButtonClear_4"
                                             << "lineEditPhone_2" << kMobile;
        QTest::newRow("password") << "pushButtonClear_2"
                                  << "lineEditPassword"
                                  << "secret";
    }
    void clearButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, text);
        showOnPage(field == QLatin1String("lineEditPhone") || field == QLatin1String("lineEditVerification")
                       ? 0
                       : 1);
        auto *clear = child<QPushButton>(button.toLatin1().constData());
        auto *edit = child<QLineEdit>(field.toLatin1().constData());
        // A clear button is hidden while its field is empty, shows once there is text, and empties
        // the field and hides again when clicked.
        QVERIFY(!clear->isVisible());
        edit->setText(text);
        QVERIFY(clear->isVisible());
        clear->click();
        QVERIFY(edit->text().isEmpty());
        QVERIFY(!clear->isVisible());
    }

    // The toggle's text names the other page, and text typed on page 0 survives a round trip.
    void pageSwitch()
    {
        showOnPage(0);
        auto *toggle = child<QPushButton>("pushButtonPasswordLogin");
        phone()->setText(kMobile);
        toggle->click();
        QCOMPARE(pages()->currentIndex(), 1);
        QCOMPARE(toggle->text(), QStringLiteral("验证码登录"));
        toggle->click();
        QCOMPARE(pages()->currentIndex(), 0);
        QCOMPARE(toggle->text(), QStringLiteral("密码登录"));
        QCOMPARE(phone()->text(), QString::fromLatin1(kMobile));
    }

    void smsCodeCountdown()
    {
        showOnPage(0);
        QTest::keyClicks(phone(), kMobile);
        QTest::keyClicks(code(), "123456");
        obtain()->click();
        // One click sends exactly one code request and starts the countdown at 60s with the button
        // disabled.
        QCOMPARE(sim->requests(QStringLiteral("getVerification")).size(), 1);
        QCOMPARE(obtain()->text(), QStringLiteral("60s"));
        QVERIFY(!obtain()->isEnabled());

        // The first tick still shows 60s and the second shows 59s, so each tick shows the
        // remaining count before counting down.
        tick();
        QCOMPARE(obtain()->text(), QStringLiteral("60s"));
        tick();
        QCOMPARE(obtain()->text(), QStringLiteral("59s"));

        // While counting, an edit of the phone leaves the SMS login disabled; the code field's
        // next edit enables it again.
        phone()->setText(QStringLiteral("1380013800"));
        phone()->setText(kMobile);
        QVERIFY(!smsLogin()->isEnabled());
        QVERIFY(!obtain()->isEnabled());
        code()->setText(QStringLiteral("654321"));
        QVERIFY(smsLogin()->isEnabled());

        // Setting "count" to 2 skips ahead: the next tick shows 2s and the one after ends the
        // countdown and restores the label.
        window->setProperty("count", 2);
        tick();
        QCOMPARE(obtain()->text(), QStringLiteral("2s"));
        tick();
        QCOMPARE(obtain()->text(), QStringLiteral("获取验证码"));
        QVERIFY(obtain()->isEnabled());
    }

    // When the countdown ends, the code button is enabled again only if the phone is full. Here
    // "138" leaves it disabled.
    void countdownEndsDisabledWithoutFullPhone()
    {
        showOnPage(0);
        QTest::keyClicks(phone(), kMobile);
        obtain()->click();
        QCOMPARE(obtain()->text(), QStringLiteral("60s"));
        phone()->setText(QStringLiteral("138"));
        window->setProperty("count", 1);
        tick();
        QCOMPARE(obtain()->text(), QStringLiteral("获取验证码"));
        QVERIFY(!obtain()->isEnabled());
    }

    // A refusal shows the service's own message. Any reply that is not a well-formed envelope with
    // a code shows LoginWidget::networkErrorText instead.
    void smsCodeFailures_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("notice");
        Fault refused;
        refused.kind = Fault::Envelope;
        refused.code = 10001;
        refused.message = QStringLiteral("手机号格式不正确");
        QTest::newRow("refused") << refused << "手机号格式不正确";
        const QString network = QString::fromUtf8(LoginWidget::networkErrorText);
        const auto status = [](int httpStatus, const QByteArray &body) {
            Fault fault;
            fault.kind = Fault::Status;
            fault.httpStatus = httpStatus;
            fault.body = body;
            return fault;
        };
        // A 500 status gives the network notice even though its body carries a code.
        QTest::newRow("server error") << status(500, "{\"code\":0}") << network;
        QTest::newRow("empty body") << status(200, "") << network;
        QTest::newRow("not JSON") << status(200, "<html>busy</html>") << network;
        // Both an array body and an object without "code" count as malformed.
        QTest::newRow("array") << status(200, "[0]") << network;
        QTest::newRow("no code") << status(200, "{\"message\":\"ok\"}") << network;
        Fault dropped;
        dropped.kind = Fault::Drop;
        QTest::newRow("connection dropped") << dropped << network;
    }
    void smsCodeFailures()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, notice);
        sim->setFault(QStringLiteral("getVerification"), fault);
        showOnPage(0);
        QTest::keyClicks(phone(), kMobile);
        obtain()->click();
        // Each failure shows exactly one notice.
        QCOMPARE(noticesOf(window), QStringList{notice});
        // No countdown: the pupil may ask again.
        QVERIFY(obtain()->isEnabled());
        QCOMPARE(obtain()->text(), QStringLiteral("获取验证码"));
    }

    void loginSucceeds_data()
    {
        QTest::addColumn<bool>("sms");
        QTest::addColumn<bool>("rememberBox");
        QTest::newRow("sms, remembered") << true << true;
        QTest::newRow("sms, not remembered") << true << false;
        QTest::newRow("password, remembered") << false << true;
        QTest::newRow("password, not remembered") << false << false;
    }
    void loginSucceeds()
    {
        QFETCH(bool, sms);
        QFETCH(bool, rememberBox);
        // Older credentials are remembered first, so the checks below show whether the login
        // overwrote them, cleared them or left them.
        rememberCredentials(QStringLiteral("13900000000"), QStringLiteral("older"));
        // The identity is cleared, so each value checked afterwards must have come from this
        // login.
        setIdentity(QVariant());
        showOnPage(sms ? 0 : 1);
        // Unticking clears the remembered credentials at once, before any login is made.
        remember()->setChecked(rememberBox);
        if (sms) {
            // The field holds the remembered number; the pupil types over it.
            phone()->clear();
            QTest::keyClicks(phone(), kMobile);
            obtain()->click();
            // The code the simulator issued for this number is the one that succeeds.
            QTest::keyClicks(code(), sim->smsCode(kMobile));
            smsLogin()->click();
        } else {
            phone2()->setText(kMobile);
            password()->setText(kPassword);
            passwordLogin()->click();
        }
        QVERIFY(noticesOf(window).isEmpty());
        QCOMPARE(qApp->property("nickName").toString(), QStringLiteral("小帆"));
        QCOMPARE(qApp->property("userId").toString(), QStringLiteral("10086"));
        QCOMPARE(qApp->property("mobile").toString(), QString::fromLatin1(kMobile));
        // The token must be the one the simulator issued to this number. The non-empty check keeps
        // two empty values from passing as equal.
        QCOMPARE(qApp->property("token").toString(), sim->token(kMobile));
        QVERIFY(!sim->token(kMobile).isEmpty());

        // The number is remembered only when the box is ticked.
        QCOMPARE(unscrambleText(store()->getValue("mobile").toString()),
                 rememberBox ? QString::fromLatin1(kMobile) : QString());
        // The SMS login never touches the remembered password.
        const QString expectedPassword = sms           ? QStringLiteral("older")
                                         : rememberBox ? QString::fromLatin1(kPassword)
                                                       : QString();
        // The four rows give: SMS and ticked keeps "older". SMS and unticked gives empty, because
        // unticking cleared it. Password and ticked stores kPassword. Password and unticked gives
        // empty.
        QCOMPARE(unscrambleText(store()->getValue("password").toString()),
                 sms && !rememberBox ? QString() : expectedPassword);
    }

    void loginFailures_data()
    {
        QTest::addColumn<bool>("sms");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("notice");
        const QString network = QString::fromUtf8(LoginWidget::networkErrorText);
        const auto envelope = [](int code, const QString &message) {
            Fault fault;
            fault.kind = Fault::Envelope;
            fault.code = code;
            fault.message = message;
            return fault;
        };
        const auto body = [](const QByteArray &text) {
            Fault fault;
            fault.kind = Fault::Status;
            fault.httpStatus = 200;
            fault.body = text;
            return fault;
        };
        // Each login gets the same five rows, named with the login's kind.
        for (bool sms : {true, false}) {
            const char *kind = sms ? "sms" : "password";
            QTest::addRow("%s refused", kind)
                << sms << envelope(40004, QStringLiteral("密码错误")) << "密码错误";
            QTest::addRow("%s empty body", kind) << sms << body("") << network;
            QTest::addRow("%s not JSON", kind) << sms << body("Service Unavailable") << network;
            QTest::addRow("%s no code", kind) << sms << body("{\"value\":{\"token\":\"t\"}}") << network;
            QTest::addRow("%s scalar", kind) << sms << body("0") << network;
        }
        // Code 1003 on the password login shows a fixed not-registered notice, ending in a space,
        // instead of the message. On the SMS login, 1003 shows the service's message as usual.
        QTest::newRow("password unregistered") << false << envelope(1003, QStringLiteral("x"))
                                               << "手机号未注册，请前往OrvessaTavrin手机App注册 ";
        QTest::newRow("sms 1003 shows the message")
            << true << envelope(1003, QStringLiteral("验证码错误")) << "验证码错误";
    }
    void loginFailures()
    {
        QFETCH(bool, sms);
        QFETCH(Fault, fault);
        QFETCH(QString, notice);
        // Good credentials and a ticked box are remembered first, so a failed attempt that wrote
        // anything would show.
        rememberCredentials(QStringLiteral("13900000000"), QStringLiteral("good-password"));
        setIdentity(QStringLiteral("before"));
        showOnPage(sms ? 0 : 1);
        QVERIFY(remember()->isChecked());
        // The fault goes on the request of the login being tried.
        sim->setFault(sms ? QStringLiteral("loginFast") : QStringLiteral("login"), fault);
        if (sms) {
            phone()->setText(kMobile);
            code()->setText(QStringLiteral("000000"));
            smsLogin()->click();
        } else {
            phone2()->setText(kMobile);
            password()->setText(QStringLiteral("mistyped"));
            passwordLogin()->click();
        }
        QCOMPARE(noticesOf(window), QStringList{notice});
        // Nothing of the failed attempt is kept: neither as identity nor as remembered credentials.
        for (const char *name : {"nickName", "token", "userId", "mobile"})
            QCOMPARE(qApp->property(name).toString(), QStringLiteral("before"));
        // The remembered number, password and box all stay as they were before the attempt.
        QCOMPARE(unscrambleText(store()->getValue("mobile").toString()), QStringLiteral("13900000000"));
        QCOMPARE(unscrambleText(store()->getValue("password").toString()), QStringLiteral("good-password"));
        QVERIFY(store()->getValue("rememberPassword").toBool());
        // The progress dialog of the attempt goes with it: kept hidden, each attempt's would go on
        // animating for as long as the window lives.
        QTRY_VERIFY(progressDialogs().isEmpty());
        // The window stays, and the hand-over never comes: one armed by the attempt would have
        // come before this timer of the same length, armed after it.
        bool handOverDue = false;
        // The timer is parented to the window, so it would not fire if the window were deleted
        // first.
        QTimer::singleShot(LoginWidget::handOverMs, window, [&handOverDue]() { handOverDue = true; });
        QTRY_VERIFY(handOverDue);
        QVERIFY(window->isVisible());
    }

    // Once a login has succeeded the window is busy until it hands over: a click, Return or Enter
    // meanwhile sends no second login (the used SMS code again, or a login that would replace the
    // one just begun).
    void busyUntilHandOver_data()
    {
        QTest::addColumn<bool>("sms");
        QTest::newRow("sms") << true;
        QTest::newRow("password") << false;
    }
    void busyUntilHandOver()
    {
        QFETCH(bool, sms);
        // Both logins are made to succeed first, so the window is between success and hand-over.
        showOnPage(sms ? 0 : 1);
        QPushButton *button = sms ? smsLogin() : passwordLogin();
        if (sms) {
            phone()->setText(kMobile);
            obtain()->click();
            code()->setText(sim->smsCode(kMobile));
        } else {
            phone2()->setText(kMobile);
            password()->setText(kPassword);
        }
        button->click();
        // The token from the first login is kept, to prove that no second login replaced it.
        const QString token = qApp->property("token").toString();
        QVERIFY(!token.isEmpty());
        QVERIFY(window->isVisible());

        // A second click, Return and keypad Enter all arrive before the hand-over.
        button->click();
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(noticesOf(window).isEmpty());
        // The hand-over hides the window after its delay, and QTRY waits for it.
        QTRY_VERIFY(!window->isVisible());
        // Return and Enter press the button with an animation. Waiting for the release means their
        // clicks have been handled.
        QTRY_VERIFY(!button->isDown());
        // Only the first login request reached the simulator, and the token is still the one it
        // issued.
        QCOMPARE(sim->requests(sms ? QStringLiteral("loginFast") : QStringLiteral("login")).size(), 1);
        QCOMPARE(qApp->property("token").toString(), token);
        QTRY_VERIFY(progressDialogs().isEmpty());
    }

    void oneRequestAtATime_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("sms code") << "getVerification";
        QTest::newRow("sms login") << "loginFast";
        QTest::newRow("password login") << "login";
    }
    void oneRequestAtATime()
    {
        QFETCH(QString, operation);
        // The service holds its reply until the pupil has tried again, then answers at once.
        std::atomic<bool> arrived{false};
        QSemaphore triedAgain;
        sim->setRequestObserver([&](const lessonsim::RecordedRequest &request) {
            if (request.operation == operation && !arrived.exchange(true))
                triedAgain.acquire();
        });
        // The guard releases a request still blocked if the test fails early, and removes the
        // observer before the next test.
        const auto unblock = qScopeGuard([&]() {
            triedAgain.release();
            sim->setRequestObserver({});
        });
        const bool passwordPage = operation == QLatin1String("login");
        showOnPage(passwordPage ? 1 : 0);
        // Both pages are filled completely, so every login button is enabled and a second request
        // would be possible if the window allowed it.
        phone()->setText(kMobile);
        code()->setText(QStringLiteral("000000"));
        phone2()->setText(kMobile);
        password()->setText(QStringLiteral("mistyped"));
        QPushButton *button = operation == QLatin1String("getVerification") ? obtain()
                              : passwordPage                                ? passwordLogin()
                                                                            : smsLogin();
        // While the request waits, the pupil clicks again and presses Return and Enter; the reply
        // comes well within a key's animated press of the button.
        bool again = false;
        bool pendingThen = false;
        QTimer presser;
        // Once the request has arrived, the presser checks that the window reports it pending,
        // tries again three ways, and only then lets the reply go.
        connect(&presser, &QTimer::timeout, this, [&]() {
            if (!arrived)
                return;
            presser.stop();
            again = true;
            pendingThen = window->isRequestPending();
            button->click();
            QTest::keyClick(window, Qt::Key_Return);
            QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
            triedAgain.release();
        });
        presser.start(20);
        // click() returns only after the reply has been handled, and the window is no longer
        // pending by then.
        button->click();
        QVERIFY(!window->isRequestPending());
        QVERIFY(again);
        QVERIFY(pendingThen);
        // Any animated press of a button has been released (and its click handled) by now.
        for (QPushButton *pressed : {obtain(), smsLogin(), passwordLogin()})
            QTRY_VERIFY(!pressed->isDown());
        // Neither this request again nor a login after it.
        int sent = 0;
        // Counting all three operations proves that neither the same request nor a different one
        // was sent a second time.
        for (const char *name : {"getVerification", "loginFast", "login"})
            sent += sim->requests(QString::fromLatin1(name)).size();
        QCOMPARE(sent, 1);
    }

    // The window deletes itself when closed. A close by the window system while a request waits
    // frees it inside the request's nested event loop; the slot must not touch it afterwards, and
    // the late reply changes nothing.
    void closedWhileRequestWaits_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("sms code") << "getVerification";
        QTest::newRow("sms login") << "loginFast";
        QTest::newRow("password login") << "login";
    }
    void closedWhileRequestWaits()
    {
        QFETCH(QString, operation);
        // A delay of 1000 ms keeps the request waiting long enough for the closer's 20 ms timer to
        // fire.
        Fault slow;
        slow.kind = Fault::Delay;
        slow.delayMs = 1000;
        sim->setFault(operation, slow);
        const bool passwordPage = operation == QLatin1String("login");
        showOnPage(passwordPage ? 1 : 0);
        phone()->setText(kMobile);
        // The simulator's code for the number is used when it has one. Otherwise any six digits
        // will do.
        code()->setText(sim->smsCode(kMobile).isEmpty() ? QStringLiteral("000000") : sim->smsCode(kMobile));
        phone2()->setText(kMobile);
        password()->setText(QString::fromLatin1(kPassword));
        QPushButton *button = operation == QLatin1String("getVerification") ? obtain()
                              : passwordPage                                ? passwordLogin()
                                                                            : smsLogin();
        // The identity marker shows whether the late reply wrote anything.
        setIdentity(QStringLiteral("unchanged"));
        bool closedWhileWaiting = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&]() {
            // After the window has deleted itself the QPointer is null, and the timer does nothing
            // more.
            if (!window || !window->isRequestPending())
                return;
            closedWhileWaiting = true;
            closer.stop();
            // As the window system closes it (Alt+F4): a close event to its native window.
            QCloseEvent event;
            // The close event goes to the native QWindow, the path a window-system close takes,
            // not QWidget::close().
            QCoreApplication::sendEvent(window->windowHandle(), &event);
        });
        closer.start(20);

        // The click returns after the request's wait, by which time the window has been freed.
        button->click();

        QVERIFY(closedWhileWaiting);
        QVERIFY(!window);
        QCOMPARE(sim->requests(operation).size(), 1);
        for (const char *name : {"nickName", "token", "userId", "mobile"})
            QCOMPARE(qApp->property(name).toString(), QStringLiteral("unchanged"));
        // init() cleared the remembered number, and the late reply must not have stored one.
        QCOMPARE(store()->getValue("mobile").toString(), QString());
        // The marker is cleared so that later tests do not start with it.
        setIdentity(QVariant());
    }

    void returnClicksTheCurrentPagesLogin_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("operation");
        QTest::newRow("sms page, incomplete") << 0 << false << "loginFast";
        QTest::newRow("sms page") << 0 << true << "loginFast";
        QTest::newRow("password page, incomplete") << 1 << false << "login";
        QTest::newRow("password page") << 1 << true << "login";
    }
    void returnClicksTheCurrentPagesLogin()
    {
        QFETCH(int, page);
        QFETCH(bool, complete);
        QFETCH(QString, operation);
        showOnPage(page);
        // The window is activated so that the Return shortcut reaches its action.
        window->activateWindow();
        phone()->setText(kMobile);
        phone2()->setText(kMobile);
        if (complete) {
            code()->setText(QStringLiteral("000000"));
            password()->setText(QStringLiteral("mistyped"));
        }
        // The Return action is found by its shortcut, so the spy below counts that the key reached
        // it.
        QAction *returnAction = nullptr;
        for (QAction *action : window->actions()) {
            if (action->shortcut() == QKeySequence(Qt::Key_Return))
                returnAction = action;
        }
        QVERIFY(returnAction);
        QSignalSpy returned(returnAction, &QAction::triggered);
        QTest::keyClick(window, Qt::Key_Return);
        // The action fires once even when the page's login is incomplete, and then no request
        // follows.
        QCOMPARE(returned.count(), 1);
        // The page's login button took the key as an animated click (none while it is disabled);
        // once that is released, its click has been handled.
        QPushButton *login = page == 0 ? smsLogin() : passwordLogin();
        QTRY_VERIFY(!login->isDown());
        // When the page is complete, the wait for the request ends only once it has been recorded.
        if (complete)
            QTRY_COMPARE(sim->requests(operation).size(), 1);
        QCOMPARE(sim->requests(operation).size(), complete ? 1 : 0);
        // Summing both logins shows that Return clicked only the current page's login.
        QCOMPARE(sim->requests(QStringLiteral("login")).size() +
                     sim->requests(QStringLiteral("loginFast")).size(),
                 complete ? 1 : 0);
    }

    void firstStartShowsEmptyFields()
    {
        // init() left nothing remembered, so the fields are empty, the box is unticked, and
        // showing the window stores nothing.
        window->show();
        QVERIFY(phone()->text().isEmpty());
        QVERIFY(password()->text().isEmpty());
        QVERIFY(!remember()->isChecked());
        QCOMPARE(store()->getValue("rememberPassword").toBool(), false);
        QCOMPARE(store()->getValue("mobile").toString(), QString());
    }

    void rememberedCredentialsFillTheFields()
    {
        rememberCredentials(kMobile, kPassword);
        window->show();
        QCOMPARE(phone()->text(), QString::fromLatin1(kMobile));
        QCOMPARE(phone2()->text(), QString::fromLatin1(kMobile));
        QCOMPARE(password()->text(), QString::fromLatin1(kPassword));
        QVERIFY(remember()->isChecked());
        // Both buttons are enabled straight away because the remembered number and password fill
        // their fields.
        QVERIFY(obtain()->isEnabled());
        QVERIFY(passwordLogin()->isEnabled());
        // Stored in the scrambled form only.
        QVERIFY(store()->getValue("password").toString() != QLatin1String(kPassword));

        // Unticking forgets them at once; the fields keep their text.
        showOnPage(1);
        // Unticking forgets all three stored keys straight away, without any login.
        remember()->setChecked(false);
        QCOMPARE(store()->getValue("mobile").toString(), QString());
        QCOMPARE(store()->getValue("password").toString(), QString());
        QCOMPARE(store()->getValue("rememberPassword").toBool(), false);
        QCOMPARE(password()->text(), QString::fromLatin1(kPassword));
    }

    void settingsPopupOpensAtTheCursor()
    {
        showOnPage(0);
        child<QPushButton>("pushButtonSetting")->click();
        QWidget *popup = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->inherits("LoginSetttingWidget") && top->isVisible())
                popup = top;
        QVERIFY(popup);
        // The popup's top-right corner is placed at the cursor: its x is the cursor's x minus the
        // popup's width.
        QCOMPARE(popup->pos(), QPoint(QCursor::pos().x() - popup->width(), QCursor::pos().y()));
        popup->close();
    }
};

// QTEST_MAIN creates the QApplication that the widgets under test need.
QTEST_MAIN(TestLoginWidget)
#include "tst_loginwidget.moc"
