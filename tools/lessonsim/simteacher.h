#pragma once

// The scripted teacher of a lessonsim lesson: a classroom participant over the broker (the stand-in
// RTM and RTC SDKs, which connect to the broker named by VANTREL_BROKER). It logs in with its own
// token (admitted through LessonSim::admit), joins the lesson's RTM channel, joins the RTC channel
// as broadcaster (hostUserId, camera on), runs the timeline of the scenario's "teacher" member and
// answers the pupils' link-mic messages. Everything it receives and sends, and every step it runs,
// goes into LessonSim::teacherRecords().
//
//     lessonsim::Teacher teacher(sim);
//     if (!teacher.load(scenario, &error) || !teacher.start(&error)) ...
//
// The "teacher" member of a scenario:
//   "lessonId"          the lesson taught (its channel, rtmUserId, hostUserId, windowUserId)
//   "appId"             the application id the pupils' program uses (default: its test id)
//   "rtmToken", "rtcToken", "coursewareToken"
//                       the teacher's own tokens (RTM for rtmUserId, RTC for hostUserId and for the
//                       courseware stream windowUserId); when not named, random ones of its own,
//                       which nothing prints. Only a teacher run in a process of its own needs them
//                       named, so that the service can admit the same.
// The teacher's users may mark who is on air in the lesson's channel: its own streams, and a pupil
// from the moment the teacher accepts it (an invitation accepted, a hand picked) until the hang-up.
// Other participants' RTC engines count as broadcasters only those on air.
//   "triggerTimeoutMs"  how long a step waits for its trigger before it is skipped (default 30000)
//   "steps"             [{"after": trigger, "timeoutMs": ms, "delayMs": ms, "action": name, ...}],
//                       run in order; a step waits for its trigger (when it names one; at most
//                       timeoutMs, default triggerTimeoutMs, else it is skipped), then delayMs, then
//                       acts.
// Triggers: "pupilJoined" (a pupil is in the RTM channel), "invitationAnswered" (the invited pupil
// accepted or declined), any message type the teacher receives after the previous step, e.g.
// "MICROPHONE_HANDUP", or an event the program running the teacher reports through notify();
// "answered": a pupil's answer to a question reached the service (one answer per such step:
// answers an earlier "answered" step saw do not count again).
// Actions:
//   "camera" {"on"}         the teacher's camera
//   "courseware" {"on"}     the courseware stream (a second RTC participant, windowUserId)
//   "send" {"message", "to"} a classroom message (any JSON object) to the channel, or with "to":
//                           "pupil" as a peer message to every pupil in the channel
//   "invite" {"videoType"}  a single link-mic invitation to the first pupil in the channel
//   "handsUp" {"videoType", "timeout"}  opens a hands-up round
//   "pickHand"              puts the first raised hand of the round on air
//   "hangUp"                ends the link mic of everyone on air
//   "page" {"message", "page"}  the class page ("chat" unless named) sends message to the
//                           program's bridge (praise: "PRAISE_SELF", red packets: "RedEvelopes")
//   "classOver"             the lesson's room status becomes 2 (over)
//   "leave"                 the teacher leaves the RTM and RTC channels
// The teacher answers on its own: an accepted invitation puts the pupil on air, a pupil's hang-up
// ("MICROPHONE_HANGUP") is confirmed with the channel's "MICROPHONE_END_ALL" naming that pupil, a
// raised hand waits for "pickHand" and a lowered one is forgotten.

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

namespace lessonsim {

class LessonSim;

class Teacher
{
public:
    explicit Teacher(LessonSim &sim);
    ~Teacher(); // stops
    Teacher(const Teacher &) = delete;
    Teacher &operator=(const Teacher &) = delete;

    // Reads the scenario's "teacher" member and its lesson. False (and *error) when either is missing
    // or a step is malformed.
    bool load(const QJsonObject &scenario, QString *error = nullptr);
    // Admits its tokens, logs in, joins and starts the timeline; returns at once. False when the
    // SDK objects cannot be made.
    bool start(QString *error = nullptr);
    // Ends the timeline and leaves the lesson.
    void stop();
    // Admits the teacher's tokens to the sim's broker (start() does it too); for a teacher that runs
    // in another process.
    bool admit();
    // Counts event as a trigger for the steps, like a message type received. Any thread.
    void notify(const QString &event);
    // The timeline has run all its steps.
    bool finished() const;
    bool waitFinished(int timeoutMs) const;
    QString channel() const;
    // Of the loaded scenario: the application id, the teacher's RTM user id and the lesson.
    QString appId() const;
    // The application id a scenario's programs use (its teacher's, or the default test id).
    static QString appIdOf(const QJsonObject &scenario);
    QString rtmUserId() const;
    qint64 lessonId() const;

    // Log lines ("teacher: ..."). Default: none. Called on the teacher's threads.
    void setLogger(std::function<void(const QString &line)> logger);

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace lessonsim
