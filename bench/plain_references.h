#pragma once
// Plain references that more than one bench measures against, written once.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <chrono>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace plainref {

// Files written whole into folder as plain code would write them: each beside its name
// and renamed into place, one sync of the file system at the end. Returns the seconds.
inline double PlainWriteFiles(const std::vector<std::pair<QString, QByteArray>>& files, const QString& folder) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [name, bytes] : files) {
        const QByteArray target = QFile::encodeName(folder + "/" + name);
        const QByteArray part = target + ".part";
        const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::close(fd) != 0 ||
            ::rename(part.constData(), target.constData()) != 0)
            qFatal("cannot write the reference files");
    }
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::syncfs(dir) != 0) qFatal("cannot sync the reference files");
    ::close(dir);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A copy as plain code makes it: read and written a MiB at a time into a file beside
// the target, synced, renamed over it, the folder synced. Returns the seconds.
inline double PlainSyncedCopy(const QString& from, const QString& to) {
    const auto start = std::chrono::steady_clock::now();
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to), part = target + ".plain";
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(part.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0) qFatal("cannot copy");
    std::vector<char> buffer(std::size_t(1) << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) qFatal("cannot read");
        if (n == 0) break;
        if (::write(out, buffer.data(), size_t(n)) != n) qFatal("cannot write");
    }
    if (::fsync(out) != 0 || ::close(out) != 0 || ::close(in) != 0 || ::rename(part.constData(), target.constData()) != 0)
        qFatal("cannot write the copy");
    const int dir = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every aggregate the History view shows (counts, times and air of the three periods,
// the seven extremes of DIVEDATA and the consumption extremes of each tank) as one
// plain query; its two values are the year and the month of today.
inline QString HistorySql() {
    static const QString air = QStringLiteral(
        "(IFNULL(AIRCONSUMP * BTIME1 / 60.0, 0) + IFNULL(AIRCONSUMP2 * BTIME2 / 60.0, 0) + "
        "IFNULL(AIRCONSUMP3 * BTIME3 / 60.0, 0) + IFNULL(AIRCONSUMP4 * BTIME4 / 60.0, 0))");
    static const QString dated = QStringLiteral(
        "(DIVEDATE IS NOT NULL AND DIVEDATE <> '' AND CAST(SUBSTR(DIVEDATE, 1, 4) AS INTEGER) = ?1 AND "
        "CAST(SUBSTR(DIVEDATE, 6, 2) AS INTEGER) <= ?2)");
    static const QString seconds = QStringLiteral("(BTIME * 60 + IFNULL(CUSTDATA3, 0) % 60)");
    const auto tank = [](const char* aggregate, int t) {
        const QString n = t == 1 ? QString() : QString::number(t);
        return QStringLiteral(", (SELECT %3(AIRCONSUMP%1) FROM DIVEDATA, DIVE_CYLINDERS WHERE "
                              "DIVEDATA.DIVEID = DIVE_CYLINDERS.DIVEID AND AIRCONSUMP%1 > 0 AND SPSI%1 > 0 AND "
                              "EPSI%1 > 0 AND DIVE_CYLINDERS.CYL%2 > 0)")
            .arg(n)
            .arg(t)
            .arg(QLatin1String(aggregate));
    };
    QString tanks;
    for (int n = 1; n <= 3; ++n) tanks += tank("MIN", n) + tank("MAX", n);
    return QStringLiteral("SELECT COUNT(DIVEID), SUM(BTIME), SUM(CUSTDATA3), SUM(%1), "
                          "SUM(CASE WHEN %2 THEN 1 ELSE 0 END), SUM(CASE WHEN %2 THEN BTIME END), "
                          "SUM(CASE WHEN %2 THEN CUSTDATA3 END), SUM(CASE WHEN %2 THEN %1 END), "
                          "SUM(CASE WHEN %2 THEN 1 ELSE 0 END), SUM(CASE WHEN %2 THEN BTIME END), "
                          "SUM(CASE WHEN %2 THEN CUSTDATA3 END), SUM(CASE WHEN %2 THEN %1 END), "
                          "MAX(MDEPTH + TDEPTH / 16.0), MAX(%3), MIN(%3), MAX(TEMP), MIN(TEMP), MAX(VISIBILITY), "
                          "MIN(VISIBILITY)%4 FROM DIVEDATA")
        .arg(air, dated, seconds, tanks);
}

// The rows the printed dives list reads: its own columns of every dive.
inline const char* kDivesListRowsSql =
    "SELECT D.LIFETIMEDIVENO, D.DIVEDATE, D.DIVETIME, D.MODELID, D.MODELSERNO, D.MDEPTH, D.TDEPTH, D.BTIME, "
    "D.CUSTDATA3, D.DATATYPE, D.SPSI, D.SPSI2, D.SPSI3, D.SPSI4, D.EPSI, D.EPSI2, D.EPSI3, D.EPSI4, D.STIME, D.TEMP, "
    "D.GAUGEDIVE, D.FO2, D.FO2GAS2, D.FO2GAS3, D.DECOMDIVE, D.VIOLATION, (SELECT LOCATIONNAME FROM LOCATIONS L "
    "WHERE L.LOCID = D.LOCID LIMIT 1), (SELECT DIVESITE FROM DIVESITES S WHERE S.SITEID = D.SITEID LIMIT 1) "
    "FROM DIVEDATA D ORDER BY D.LIFETIMEDIVENO ASC";

}  // namespace plainref
