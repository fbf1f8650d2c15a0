#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Grading and coding of a pupil's answer to a teacher's question. The correct answer comes with the
// question ("result"): letters "A".."H" for choice questions, "T" or "F" for true/false.

// Single choice: right when the first selected letter is the first correct one.
bool isRightSingle(const QStringList &selection, const QStringList &correct);
// Multiple choice: the same number of entries and every correct entry selected.
bool isRightMultiple(const QStringList &selection, const QStringList &correct);
// True/false: right when the answer is the first correct entry.
bool isRightJudgement(const QString &answer, const QStringList &correct);

// The coded selection the answer post carries ("select").
// Choice: "A".."H" become "1".."8", joined with ","; any other entry adds nothing.
QString codeChoiceSelection(const QStringList &selection);
// True/false: "T" is "1", anything else "2".
QString codeJudgement(const QString &answer);

// What became of an answer post, from its reply body (empty when the post failed: no reply within the
// time limit, a network error or an HTTP status other than 200) and what JsonUtil::getAnswerInfo read
// from it. Only a reply with code 0 (or none) and the coins granted is an acceptance.
enum class AnswerPost
{
    Accepted,
    Refused, // the service answered, but not with an acceptance
    Failed,  // no usable reply
};
AnswerPost answerPostOutcome(const QByteArray &reply, const QVariantMap &info);
// The notice that tells the pupil an answer did not get through; empty for an accepted one.
QString answerPostNotice(AnswerPost outcome);
