/*
 * Compares a finished reply's received byte count with its Content-Length, and counts a reply with
 * no announced length, or with a content coding other than identity, as complete.
 */
#include "common/replybody.h"

#include <QNetworkReply>

namespace vantrel::common {

bool bodyComplete(const QNetworkReply *reply, qint64 received)
{
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!announced.isValid())
        return true;
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return true;
    return announced.toLongLong() == received;
}

} // namespace vantrel::common
