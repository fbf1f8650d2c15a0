/*
 * Installs the crash reporter for the lifetime of a guard object and uninstalls it in the
 * destructor. The install record is zero-filled and given its own size, the application name, the
 * version from QCoreApplication and the upload address, and all handlers are requested. A failed
 * install is only logged, and the guard is still constructed.
 */
#include "crashreportguard.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstring>
#include <string>

#include "crashreport.h"

const char *const crashReportUploadUrl =
    "http://crashreport.vantrel.test:8080/crashfix/index.php/crashReport/uploadExternal";

CrashReportGuard::CrashReportGuard()
{
    crashreport::InstallRecord record;
    // Zeroing first leaves every field not set below at zero.
    std::memset(&record, 0, sizeof(record));
    record.size = sizeof(record);
    // The texts must outlive the install call only.
    const std::wstring name = L"Vantrel";
    const std::wstring version = QCoreApplication::applicationVersion().toStdWString();
    const std::wstring url = QString::fromLatin1(crashReportUploadUrl).toStdWString();
    record.applicationName = name.c_str();
    record.applicationVersion = version.c_str();
    record.uploadUrl = url.c_str();
    record.flags = crashreport::AllHandlers;
    if (crashreport::install(&record) != crashreport::Ok)
        qDebug() << "crash reporter not installed:" << QString::fromStdString(crashreport::lastError());
}

CrashReportGuard::~CrashReportGuard()
{
    // Runs whether or not the install succeeded.
    crashreport::uninstall();
}
