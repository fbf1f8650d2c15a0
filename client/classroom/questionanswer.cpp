/*
 * Stateless helpers that grade a pupil's answer against the question's correct list, code the
 * answer for the post, and turn a post's reply into an outcome and the notice that goes with it.
 */
#include "questionanswer.h"

bool isRightSingle(const QStringList &selection, const QStringList &correct)
{
    // Only the first entries count, so a selection of "B" and "C" against a correct "B" is right.
    return !selection.isEmpty() && !correct.isEmpty() && selection.first() == correct.first();
}

bool isRightMultiple(const QStringList &selection, const QStringList &correct)
{
    // Order is free: a selection of "C" and "A" matches a correct "A" and "C".
    if (correct.isEmpty() || selection.size() != correct.size())
        return false;
    for (const QString &letter : correct) {
        if (!selection.contains(letter))
            return false;
    }
    return true;
}

bool isRightJudgement(const QString &answer, const QStringList &correct)
{
    return !correct.isEmpty() && answer == correct.first();
}

QString codeChoiceSelection(const QStringList &selection)
{
    static const QStringList letters{"A", "B", "C", "D", "E", "F", "G", "H"};
    QStringList codes;
    for (const QString &entry : selection) {
        // A selection of "B", "D" and "Z" codes as "2,4"; lowercase letters add nothing.
        const int index = letters.indexOf(entry);
        if (index >= 0)
            codes << QString::number(index + 1);
    }
    return codes.join(QLatin1Char(','));
}

QString codeJudgement(const QString &answer)
{
    // Only an exact "T" codes as "1"; "t" or an empty answer gives "2".
    return answer == QLatin1String("T") ? QStringLiteral("1") : QStringLiteral("2");
}

AnswerPost answerPostOutcome(const QByteArray &reply, const QVariantMap &info)
{
    if (reply.isEmpty())
        return AnswerPost::Failed;
    // A missing code counts as 0, but the reply must still carry acquireCoin.
    if (info.value(QStringLiteral("code"), 0).toInt() != 0 || !info.contains(QStringLiteral("acquireCoin")))
        return AnswerPost::Refused;
    return AnswerPost::Accepted;
}

QString answerPostNotice(AnswerPost outcome)
{
    switch (outcome) {
    case AnswerPost::Failed:
        return QStringLiteral("网络错误，答案提交失败");
    case AnswerPost::Refused:
        return QStringLiteral("答案提交失败");
    case AnswerPost::Accepted:
        break;
    }
    return QString();
}
