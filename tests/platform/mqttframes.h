#pragma once

// MQTT packets on a byte stream, for the tests that stand in for a broker or sit between a link and
// one: where a packet ends (its fixed header, then the variable-length "remaining length"), and the
// few packets a broker sends them.

#include <QByteArray>

namespace mqttframes {

constexpr unsigned char kConnect = 0x10;
constexpr unsigned char kPublish = 0x30;
constexpr unsigned char kPingReq = 0xc0;
constexpr unsigned char kDisconnect = 0xe0;

// The size of the whole packet at the start of data: 0 while some of it has still to come, -1 when
// its remaining length runs over the four bytes MQTT allows.
inline int packetSize(const QByteArray &data)
{
    int length = 0;
    for (int i = 1; i <= 4; ++i) {
        if (i >= data.size())
            return 0;
        const auto byte = static_cast<unsigned char>(data[i]);
        length |= (byte & 0x7f) << (7 * (i - 1));
        if (!(byte & 0x80)) {
            const int size = 1 + i + length;
            return data.size() >= size ? size : 0;
        }
    }
    return -1;
}

// The packet at the start of buffer, taken out of it; empty while it has not all arrived. A
// malformed length takes the rest: nothing after it can be framed.
inline QByteArray takePacket(QByteArray &buffer)
{
    const int size = packetSize(buffer);
    if (size == 0)
        return {};
    QByteArray packet = size < 0 ? buffer : buffer.left(size);
    buffer.remove(0, packet.size());
    return packet;
}

inline unsigned char type(const QByteArray &packet)
{
    return packet.isEmpty() ? 0 : static_cast<unsigned char>(packet[0]) & 0xf0;
}

// MQTT 5 CONNACK with reasonCode (0: accepted), no session present, no properties.
inline QByteArray connack(int reasonCode = 0)
{
    QByteArray packet = QByteArray::fromHex("2003000000");
    packet[3] = char(reasonCode);
    return packet;
}

// MQTT 5 DISCONNECT from the broker with reasonCode and no properties.
inline QByteArray disconnect(int reasonCode)
{
    QByteArray packet = QByteArray::fromHex("e0020000");
    packet[2] = char(reasonCode);
    return packet;
}

// MQTT 5 PUBACK (success) for a whole QoS 1 PUBLISH packet: its packet id follows the topic.
inline QByteArray pubackFor(const QByteArray &publish)
{
    int at = 1;
    while (at < publish.size() && (static_cast<unsigned char>(publish[at]) & 0x80))
        ++at;
    ++at; // past the remaining length
    if (at + 2 > publish.size())
        return {};
    const int topicLength =
        (static_cast<unsigned char>(publish[at]) << 8) | static_cast<unsigned char>(publish[at + 1]);
    const int id = at + 2 + topicLength;
    if (id + 2 > publish.size())
        return {};
    QByteArray packet = QByteArray::fromHex("40020000");
    packet[2] = publish[id];
    packet[3] = publish[id + 1];
    return packet;
}

inline QByteArray pingResp()
{
    return QByteArray::fromHex("d000");
}

} // namespace mqttframes
