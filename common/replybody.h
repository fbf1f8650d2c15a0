#pragma once

#include <QtGlobal>

class QNetworkReply;

namespace vantrel::common {

// Whether a finished reply's body, of `received` bytes, is as long as its headers announced. A
// connection that the server closes within the body is not always reported as an error: when the
// close is seen together with the body's last bytes, the network stack can end the reply as if the
// close had ended a body of unannounced length. A body whose length was announced (Content-Length,
// with no content coding, so that the length counts the bytes as read) and not reached is cut
// short; one whose length was not announced cannot be told from a whole one.
bool bodyComplete(const QNetworkReply *reply, qint64 received);

} // namespace vantrel::common
