#include "soundeffect.h"

#include <QHash>
#include <QSoundEffect>
#include <QUrl>

void playSoundEffect(const QString &path)
{
    static QHash<QString, QSoundEffect *> effects;
    QSoundEffect *&effect = effects[path];
    if (!effect) {
        effect = new QSoundEffect;
        effect->setSource(QUrl::fromLocalFile(path));
    }
    // A sample that is still loading plays once it has loaded.
    effect->play();
}
