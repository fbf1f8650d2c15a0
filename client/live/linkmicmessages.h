#pragma once

#include <QString>

// The classroom messages the pupil sends to the teacher about link mic, and the texts of the link-mic
// offer. Plain functions, no widgets: the controls, the title bar (leaving a lesson) and the
// Controller's own broadcast of the agreement all build their texts here.
//
// Every message is compact JSON made with QJsonObject, so a value holding quotes, backslashes,
// newlines or "%2" arrives as it stands and the text is always valid JSON. "signal" and "deviceType"
// are the texts "5" and "1"; "videoType" is a number.
namespace linkmic {

inline constexpr char handUpType[] = "MICROPHONE_HANDUP";
inline constexpr char cancelHandUpType[] = "MICROPHONE_CANCEL_HANDUP";
inline constexpr char appAgreeType[] = "MICROPHONE_APP_AGREE";
inline constexpr char appRejectType[] = "MICROPHONE_APP_REJECT";
inline constexpr char hangUpType[] = "MICROPHONE_HANGUP";

// Media kinds of a link: the application property videoType.
inline constexpr int voice = 1;
inline constexpr int video = 2;

// Who the pupil is in this lesson, as the messages name it.
struct Profile
{
    QString unifiedId; // application property userJoinLiveRoomId
    QString qoId;      // qoId
    QString avatar;    // avatar
    QString name;      // studentName
};

// The pupil's profile from the application properties (an unset one reads as "").
Profile profileFromProperties();
// The application property videoType as a number; 2 (video, its start-up value) when it holds none.
int videoTypeFromProperties();

QString handUpMessage(int videoType, const Profile &profile);
QString cancelHandUpMessage(const Profile &profile);
QString appAgreeMessage(const Profile &profile);
QString appRejectMessage(const Profile &profile);
QString hangUpMessage(const Profile &profile);

// The same, from the application properties at the moment of the call.
QString handUpMessage();
QString cancelHandUpMessage();
QString appAgreeMessage();
QString appRejectMessage();
QString hangUpMessage();

// Texts of the offer dialog by video type (1 voice, 2 video) and mode (0 single invitation, 1
// hands-up call). The title is rich text; both are empty for a combination that has no text, and the
// dialog then keeps what it shows.
QString offerTitle(int mode, int videoType);
QString offerBody(int mode, int videoType);

} // namespace linkmic
