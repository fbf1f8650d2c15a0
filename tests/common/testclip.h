#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace playertest {

// Writes a small H.264/AAC clip (moving test picture and a tone) with ffmpeg and returns its path,
// or an empty string with the reason in *error.
inline QString makeTestClip(const QString &dir, int seconds, QString *error = nullptr)
{
    const QString path = QDir(dir).filePath(QStringLiteral("clip-%1s.mp4").arg(seconds));
    if (QFileInfo::exists(path))
        return path;
    const QString length = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {"-hide_banner", "-loglevel", "error",     "-y",
         "-f",           "lavfi",     "-i",        "testsrc=size=320x180:rate=25:duration=" + length,
         "-f",           "lavfi",     "-i",        "sine=frequency=440:sample_rate=44100:duration=" + length,
         "-c:v",         "libx264",   "-preset",   "ultrafast",
         "-pix_fmt",     "yuv420p",   "-g",        "25",
         "-c:a",         "aac",       "-shortest", "-movflags",
         "+faststart",   path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(ffmpeg.readAll()) +
                     ffmpeg.errorString();
        return QString();
    }
    return path;
}

} // namespace playertest
