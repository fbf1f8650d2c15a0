#pragma once

#include <QString>
#include <QStringList>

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
