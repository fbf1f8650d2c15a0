#pragma once

#include <QString>
#include <QUrl>

// The service's page addresses and the script calls the program runs in those pages. The pages
// are the lesson service's; these texts are what binds both sides.
namespace PageAddress {

enum class Page
{
    CourseList, // main window, course-list tab and after a password login
    LessonList, // main window, my-courses tab and after an SMS-code login
    ClassChat,  // the live window of the current live mode
    ChatReplay, // the playback window of the replayed lesson
};

// The format of a page, "%1" being the base address of the service's pages.
QString format(Page page);

// The page's address filled from the application properties (tavrinH5Url, userId, deviceId and
// token for the two lists; tavrinH5Url, lessonId and studentId for the two lesson pages).
QString url(Page page);

// The scripts the program runs in the pages.
extern const char *const refreshScript;            // "viewInteractMsg('REFRESH')"
QString answerStatusScript(int status);            // "changeAnsterStatus(%1)", 1 start, 2 end
QString receiveMessageScript(const QString &text); // "recvMessage('%1');", the text escaped

// True when url has the scheme, host and port of the service's page address (the application
// property tavrinH5Url). Only such pages may talk to the program.
bool isServicePage(const QUrl &url);
bool sameOrigin(const QUrl &a, const QUrl &b);

// True for an absolute http or https address with a host: the only kind of address a page may
// hand the program to open or to play.
bool isWebAddress(const QString &text);

} // namespace PageAddress
