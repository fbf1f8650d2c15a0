#pragma once

// Installs the crash reporter for the run: main keeps one on its stack right after the application
// version is set, so that the reporter stays installed until main returns. A failed installation is
// logged and otherwise ignored: the program runs on without the reporter.
class CrashReportGuard
{
public:
    CrashReportGuard();
    ~CrashReportGuard();

    CrashReportGuard(const CrashReportGuard &) = delete;
    CrashReportGuard &operator=(const CrashReportGuard &) = delete;
};

// Where the reporter would upload its reports.
extern const char *const crashReportUploadUrl;
