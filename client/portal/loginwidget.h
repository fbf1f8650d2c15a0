#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

namespace Ui {
class LoginWidget;
}
class LoginProgressDialog;
class QAction;

// The login window: SMS-code login on page 0, password login on page 1. A successful login stores
// the pupil's identity in application properties, remembers or forgets the credentials and hands
// over to the main window one second later. Created once by the Controller; closing it ends the
// program.
class LoginWidget : public QWidget
{
    Q_OBJECT

public:
    explicit LoginWidget(QWidget *parent = nullptr);
    ~LoginWidget() override;

    static constexpr int countdownSeconds = 60;
    static constexpr int handOverMs = 1000;

    // True while an SMS-code or login request waits for its reply.
    bool isRequestPending() const { return m_requestPending; }

    // The notice shown for an empty, broken or unreadable reply.
    static const char *const networkErrorText;

protected:
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // The window system's close ends the program, as the close button does.
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pushButtonSetting_clicked();
    void on_pushButtonClose_clicked();
    void on_lineEditPhone_textChanged(const QString &text);
    void on_lineEditVerification_textChanged(const QString &text);
    void on_lineEditPhone_2_textChanged(const QString &text);
    void on_lineEditPassword_textChanged(const QString &text);
    void on_checkBoxRemember_stateChanged(int state);
    void on_pushButtonClear_3_clicked();
    void on_pushButtonClear_clicked();
    void on_pushButtonClear_4_clicked();
    void on_pushButtonClear_2_clicked();
    void on_pushButtonObtainVerification_clicked();
    void on_pushButtonPasswordLogin_clicked();
    void on_pushButtonLogin_clicked();
    void on_pushButtonLogin_2_clicked();

private:
    enum class LoginKind
    {
        Sms,
        Password,
    };

    void login(LoginKind kind);
    void handOver(LoginKind kind, QPointer<LoginProgressDialog> progress);
    void showNotice(const QString &text);
    void setObtainEnabled(bool enabled);
    void setLoginEnabled(QWidget *button, bool enabled);
    void updatePasswordLoginButton();
    void connectFocusLook(QObject *field, QWidget *frame);
    QAction *addShortcut(const QString &text, const QKeySequence &key);
    void openLogFolder();

    Ui::LoginWidget *ui;
    bool isCountingDown = false;
    bool m_requestPending = false;
};
