#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "ui_mainwidget.h"

class QAction;
class QMenu;
class QWebChannel;

// The frameless window in which a logged-in pupil browses the service's course pages. The
// Controller builds it once and keeps it; the page reaches the program through the "bridge" that
// this window registers on its page after every load.
class MainWidget : public QWidget, public Ui::MainWidget
{
    Q_OBJECT

public:
    explicit MainWidget(QWidget *parent = nullptr);
    ~MainWidget() override;

    void selectCourseListTab();
    void loadUrl(const QString &url);
    void setBackButtonVisible(bool visible);
    void showAndRefresh();
    void runPageScript(const QString &script);
    // While the window is hidden for a lesson: the page gives back its memory and loads again
    // when the window is shown or given a page.
    void releasePage();

    // The registration the page uses now (a new one after every load).
    QWebChannel *webChannel() const;

    // The log-report tool beside the program and the folder it is given.
    static QString reportToolPath();
    static QString logFolderPath();
    // The arguments the close button starts the tool with, or an empty list when it is not
    // started (no log folder, or no mobile number known).
    static QStringList reportToolArguments(const QString &mobile, const QString &logFolder);

public slots:
    void setNickname(QString nickName);

private slots:
    void on_pushButton_clicked();
    void on_pushButton_3_clicked();
    void on_pushButtonSetting_clicked();
    void on_pushButtonLogout_clicked();
    void on_pushButtonAbout_clicked();
    void on_pushButtonMinimize_clicked();
    void on_pushButtonClose_clicked();
    void on_pushButtonBack_clicked();
    void onLoadFinished(bool ok);
    void onMenuTriggered(QAction *action);

protected:
    void showEvent(QShowEvent *event) override;
    // The window system's close ends the program.
    void closeEvent(QCloseEvent *event) override;

private:
    void initWebChannel();
    void openLogFolder();
    void reactivatePage();

    std::unique_ptr<QMenu> m_menu;
    // While the released page loads its document again, what it is told waits for the load.
    bool m_reloading = false;
    bool m_loading = false;
    QStringList m_scriptsAfterLoad;
};
