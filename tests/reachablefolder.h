#pragma once
// A temporary folder that other users of the machine can reach, for a test that acts
// as another user (ThreadUser, setfsuid). A TMPDIR of mode 0700 (pam_tmpdir gives
// every user one) shuts them out of everything made in it.
//
//   ReachableFolder dir;                     // made now; removed, with all in it, when dir goes
//   if (!dir.isValid()) QSKIP(qPrintable(dir.whyNot()));
//   dir.path();  dir.filePath("x.off");      // as QTemporaryDir's
//
// The folder has mode 0755 and lies in the temporary folder (QDir::tempPath()) when
// every folder above it lets others search it; otherwise it is a folder of its own in
// /tmp or, failing that, /var/tmp, whichever is open to others. Its path holds no
// symbolic link. Header-only: Qt and POSIX.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <memory>

#include <sys/stat.h>

class ReachableFolder {
public:
    ReachableFolder() {
        QStringList tried;
        QStringList why;
        for (const QString& candidate :
             {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
            // The path the other user walks is the one without links.
            const QString base = QFileInfo(candidate).canonicalFilePath();
            if (base.isEmpty()) {
                why += QStringLiteral("%1 is not there").arg(candidate);
                continue;
            }
            if (tried.contains(base)) continue;
            tried += base;
            if (const QString closed = closedToOthers(base); !closed.isEmpty()) {
                why += closed;
                continue;
            }
            auto dir = std::make_unique<QTemporaryDir>(base + QLatin1Char('/') + prefix() +
                                                       QStringLiteral("-XXXXXX"));
            if (!dir->isValid()) {
                why += QStringLiteral("%1: %2").arg(base, dir->errorString());
                continue;
            }
            if (::chmod(QFile::encodeName(dir->path()).constData(), 0755) != 0) {
                why += QStringLiteral("%1 cannot be opened to others").arg(dir->path());
                continue;
            }
            m_dir = std::move(dir);
            return;
        }
        m_whyNot = QStringLiteral("no temporary folder that other users can reach: ") +
                   why.join(QStringLiteral("; "));
    }
    ReachableFolder(const ReachableFolder&) = delete;
    ReachableFolder& operator=(const ReachableFolder&) = delete;

    bool isValid() const { return m_dir != nullptr; }
    // Why no folder could be had; empty when one was.
    QString whyNot() const { return m_whyNot; }
    QString path() const { return m_dir ? m_dir->path() : QString(); }
    QString filePath(const QString& name) const { return m_dir ? m_dir->filePath(name) : QString(); }

private:
    static QString prefix() {
        const QString name = QCoreApplication::applicationName();
        return name.isEmpty() ? QStringLiteral("kbx-test") : name;
    }

    // Names the first folder from path up to / that others may not search, or "".
    static QString closedToOthers(const QString& path) {
        for (QString folder = path;; folder = QFileInfo(folder).path()) {
            struct stat st {};
            if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
                return QStringLiteral("%1: %2").arg(folder, qt_error_string(errno));
            if (!(st.st_mode & S_IXOTH))
                return QStringLiteral("%1 (mode %2) is closed to them")
                    .arg(folder, QString::number(st.st_mode & 07777, 8));
            if (folder == QLatin1String("/")) return {};
        }
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_whyNot;
};
