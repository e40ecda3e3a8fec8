#pragma once
// A folder on a small file system of its own (a tmpfs of the size given), which can be
// made read-only while in use; mounted() is false where this process may not mount one
// (not root, or a container without the right), and the test is then skipped.
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>

namespace testsupport {

class SmallDisk {
public:
    SmallDisk(const QString& path, qint64 bytes) : path_(path) {
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(bytes);
        mounted_ = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    bool RemountReadOnly() {
        return ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    QString path_;
    bool mounted_ = false;
};

}  // namespace testsupport
