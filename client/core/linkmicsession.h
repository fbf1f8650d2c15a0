#pragma once

#include <QString>

// The pupil's link mic: the kind of the teacher's last offer, the link's interactionId and whether
// its end has been reported, and the flags of the hand up, the answer on its way and the link on
// air. The flags and the link's identity are the application properties "handsUp",
// "waitCommunication", "communication", "interactionId", "videoType" and "talked", which the
// live windows' link-mic buttons write as well; this is the one place in the core that reads and
// writes them.
class LinkMicSession
{
public:
    // The kind of the teacher's last offer; None before the first offer of the run, when a
    // teacher's hang-up shows no notice. Its value is what the invitation dialog takes.
    enum class Mode
    {
        None = -1,
        Invitation = 0,
        HandsUpCall = 1,
    };
    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }

    // The teacher invites the pupil alone (a link of videoType, known as interactionId).
    void offerInvitation(int videoType, const QString &interactionId);
    // The teacher calls for hands up for a link of videoType.
    void offerHandsUpCall(int videoType);
    // The pupil is on air from now on through an offer of mode; its end will be reported once,
    // even under an interactionId reported before.
    void beginLink(Mode mode);
    void setInteractionId(const QString &interactionId);
    QString interactionId() const;
    int videoType() const;

    // The pupil's acceptance never reached the teacher: no link, nothing waiting.
    void connectFailed();

    bool isHandUp() const;
    bool isWaiting() const;
    bool isLinked() const;

    // The interactionId whose end is due to be reported, marked reported; empty when the link has
    // no id or its end was reported already (the role change and the leave may both end it).
    QString takeEndReport();

    // The link mic ends with its lesson: no hand up, no answer waiting, no link. The offer's kind
    // stays for the run (it chooses the notice of a later hang-up).
    void clear();

private:
    Mode m_mode = Mode::None;
    // The interactionId whose link end was last reported; the next link clears it.
    QString m_endReportedId;
};
