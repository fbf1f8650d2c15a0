/*
 * Builds the addresses of the service's pages from application properties and session values,
 * builds the script text that the page is told to run, and decides whether an address belongs to
 * the service. format() holds one pattern per page and url() fills it. sameOrigin() and
 * isServicePage() compare scheme, host and port, with a port left out counted as the scheme's
 * default.
 */
#include "pageaddress.h"

#include "kit/appproperties.h"
#include "kit/session.h"

#include <QCoreApplication>
#include <QVariant>

namespace PageAddress {

namespace {

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return -1;
}

} // namespace

const char *const refreshScript = "viewInteractMsg('REFRESH')";

QString format(Page page)
{
    switch (page) {
    case Page::CourseList:
        return QStringLiteral("%1/slecture/tv/courseList/index?userId=%2&did=%3&token=%4");
    case Page::LessonList:
        return QStringLiteral("%1/slecture/tv/lesson/index?userId=%2&did=%3&token=%4");
    case Page::ClassChat:
        return QStringLiteral("%1/slecture/interact/chat/%2?studentId=%3");
    case Page::ChatReplay:
        return QStringLiteral("%1/slecture/interact/chat-replay/%2?studentId=%3");
    }
    return QString();
}

QString url(Page page)
{
    // One arg() call, so that a "%" inside a property is never taken for a placeholder.
    switch (page) {
    case Page::CourseList:
    case Page::LessonList:
        return format(page).arg(AppProperties::tavrinH5Url(), Session::userId(), AppProperties::deviceId(),
                                Session::token());
    case Page::ClassChat:
    case Page::ChatReplay:
        return format(page).arg(AppProperties::tavrinH5Url(), Session::lessonId(), Session::studentId());
    }
    return QString();
}

// For example, status 2 gives "changeAnsterStatus(2)".
QString answerStatusScript(int status)
{
    return QStringLiteral("changeAnsterStatus(%1)").arg(status);
}

QString receiveMessageScript(const QString &text)
{
    // The text becomes one single-quoted script string whatever it holds: quotes, backslashes,
    // line breaks and "</script>" cannot end the string or start code of their own.
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('\\') || c == QLatin1Char('\'') || c == QLatin1Char('"'))
            escaped += QLatin1Char('\\') + QString(c);
        else if (u < 0x20 || u == 0x2028 || u == 0x2029 || c == QLatin1Char('<') || c == QLatin1Char('>'))
            escaped += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return QStringLiteral("recvMessage('%1');").arg(escaped);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // An address without a host, or one that does not parse, never counts as the same origin, even
    // when compared with itself.
    if (!a.isValid() || !b.isValid() || a.host().isEmpty())
        return false;
    const QString scheme = a.scheme().toLower();
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(scheme)) == b.port(defaultPort(scheme));
}

bool isServicePage(const QUrl &url)
{
    const QString base = AppProperties::tavrinH5Url();
    // With no service address configured, no page counts as the service's.
    if (base.isEmpty())
        return false;
    return sameOrigin(url, QUrl(base, QUrl::TolerantMode));
}

bool isWebAddress(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace PageAddress
