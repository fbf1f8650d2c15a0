#pragma once

#include "ui_versionupdatingwidget.h"

#include <QPoint>
#include <QWidget>

// The updater's only window: seven pages from the manual check to the failure notice.
class VersionUpdatingWidget : public QWidget, public Ui::VersionUpdatingWidget
{
    Q_OBJECT

public:
    explicit VersionUpdatingWidget(QWidget *parent = nullptr);
    ~VersionUpdatingWidget() override;

    void setPage(int page);
    // The installation folder, where the clients are started from.
    void setInstallDir(const QString &folder) { installDir = folder; }
    // The answer to versionCheckRequested: the page that says so.
    void showVersionCheck(bool latest);
    void updateProgress(int elapsedMs, qint64 bytesReceived, qint64 bytesTotal);
    void refreshTexts();

signals:
    // The version-check button: whoever owns the window answers with showVersionCheck.
    void versionCheckRequested();
    // Either update button: start the download.
    void downloadRequested();

public slots:
    void on_pushButtonClose_clicked();
    void on_pushButtonVersionCheck_clicked();
    void on_pushButtonUpdate_clicked();
    void on_pushButtonUpdateVersion_clicked();
    void on_pushButtonAbandonUpgrade_clicked();
    void on_pushButtonExperience_clicked();
    void on_pushButtonOK_clicked();
    void on_pushButtonOK2_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // Starts the client of the product named by "productId" from the installation folder.
    void startProductClient(const QStringList &arguments);
    // The installation folder as set, or the program's own.
    QString installFolder() const;
    // Leaves the event loop: main returns its result.
    static void leaveEventLoop();
    // Ends the process at once with status 0.
    [[noreturn]] static void endProcess();

    QString installDir;
    QPoint dragOffset;
    bool dragging = false;
};
