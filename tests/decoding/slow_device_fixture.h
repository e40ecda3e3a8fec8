#pragma once
// The transfer window over a pseudo-terminal to a simulated device that answers late, and
// the checks of what a transfer stored: every column the image builder worked out, as
// stored, and the staging row a settings write starts from.
#include "devicelink/comm_fixture.h"
#include "support/dc_image_builder_family12.h"
#include "support/dc_sim_late.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace slowdevice {

inline QString Show(const QVariant& v) { return v.isNull() ? QStringLiteral("NULL") : v.toString(); }

inline bool Same(const QVariant& want, const QVariant& got) {
    if (want.isNull() || got.isNull()) return want.isNull() && got.isNull();
    if (want.typeId() == QMetaType::QString) return got.toString() == want.toString();
    bool ok = false;
    const double g = got.toDouble(&ok), w = want.toDouble();
    return ok && std::fabs(g - w) <= 1e-5 * std::max(1.0, std::fabs(w));
}

class SlowDeviceFixture : public commtest::CommFixture {
protected:
    // longMs: how long a step of the slowest transfer of the test may take, where the
    // common fixture waits half a minute.
    explicit SlowDeviceFixture(int longMs) : longMs_(longMs) {}

    void StartSlow() {
        frm->Cmd->Select("Start");
        EXPECT_TRUE(commtest::WaitFor([&] { return !frm->TransferRunning() && !frm->CloseTimer->isActive(); }, longMs_));
    }
    void SaveSlow() {
        frm->Cmd->Select("SaveDives");
        EXPECT_TRUE(commtest::WaitFor([&] { return !frm->TransferRunning(); }, longMs_));
    }
    void OpenSlow(int mode) {
        frm = std::make_unique<devicelink::CommFrm>(mode);
        EXPECT_TRUE(commtest::WaitFor([&] { return !frm->TransferRunning(); }, longMs_));
    }
    void CloseSlow() {
        frm->Cmd->Select("Close");
        EXPECT_TRUE(commtest::WaitFor([&] { return frm->Unloaded(); }, longMs_));
    }
    int LongMs() const { return longMs_; }

    void Serve() {
        QString why;
        ASSERT_TRUE(device->Start(&why)) << why.toStdString();
        commtest::SetComPort(device->PortName());
    }
    // One short dive of four samples in the memory of the family-1 or family-2 device.
    void AddShortDive() {
        testsupport::F12DiveSpec d;
        d.date = QDate(2024, 6, 1), d.time = QTime(9, 40);
        for (int depth : {20, 45, 60, 30}) {
            testsupport::F12Sample sample;
            sample.depth = depth;
            d.samples.push_back(sample);
        }
        device->dives12.push_back(device->image12->AddDive(d));
    }
    void Model(const char* name) {
        MDI_Module::Nav().SelectedModelName = name;
        MDI_Module::Nav().ExpectedModelName = QString::fromLatin1(name).toUpper();
    }

    // Every column the expectation names, as stored; with every = true, every other column
    // of the row must hold its default (NULL).
    void ExpectRow(const db::Recordset& rs, const testsupport::DcColumns& want, const QString& what,
                   bool every = false, const QStringList& skip = {}) {
        for (auto it = want.begin(); it != want.end(); ++it)
            EXPECT_TRUE(Same(it.value(), rs.Field(it.key())))
                << what.toStdString() << " " << it.key().toStdString() << ": expected " << Show(it.value()).toStdString()
                << ", got " << Show(rs.Field(it.key())).toStdString();
        if (!every) return;
        for (int k = 0; k < rs.FieldCount(); ++k) {
            const QString column = rs.FieldName(k).toUpper();
            if (skip.contains(column) || want.contains(column)) continue;
            EXPECT_TRUE(rs.Field(k).isNull()) << what.toStdString() << " " << column.toStdString() << " holds "
                                              << Show(rs.Field(k)).toStdString();
        }
    }
    void ExpectDeviceRow(int model, const QString& rev) {
        auto rs = log->OpenRecordset("SELECT * FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?",
                                     db::RecordsetType::Snapshot, {model, device->SerialNumber()});
        ASSERT_FALSE(rs->IsEOF()) << "no settings stored: " << Messages().join(" | ").toStdString();
        ExpectRow(*rs, device->ExpectedDeviceSettings(rev), "DC_SETTINGS");
    }
    // Dive k stored whole as lifetime dive lifetimeNo: its row and every column of its samples.
    void ExpectDive(int k, int lifetimeNo, const QString& rev) {
        auto rs = log->OpenRecordset("SELECT * FROM DIVEDATA WHERE LIFETIMEDIVENO = ?", db::RecordsetType::Snapshot,
                                     {lifetimeNo});
        ASSERT_FALSE(rs->IsEOF()) << "dive " << k << " not stored: " << Messages().join(" | ").toStdString();
        ExpectRow(*rs, device->StoredDiveData(k, lifetimeNo, device->SerialNumber(), rev), "DIVEDATA");
        const QVariant id = rs->Field("DIVEID");
        const std::vector<testsupport::DcColumns> want = device->Details(k);
        auto rows = log->OpenRecordset("SELECT * FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY ORDNO, rowid",
                                       db::RecordsetType::Snapshot, {id});
        int n = 0;
        for (; !rows->IsEOF(); rows->MoveNext(), ++n)
            if (n < int(want.size()))
                ExpectRow(*rows, want[size_t(n)], QStringLiteral("DIVEDETAILS row %1").arg(n + 1), true, {"DIVEID"});
        EXPECT_EQ(n, int(want.size()));
    }
    // The settings form's staging row of the model: the device's row with the changes.
    void Stage(int model, const QString& changes) {
        QStringList columns;
        for (auto rs = log->OpenRecordset("PRAGMA table_info(DC_SETTINGS)", db::RecordsetType::Snapshot);
             !rs->IsEOF(); rs->MoveNext()) {
            const QString name = rs->Field("name").toString();
            if (name != "DCSERIALNO" && (name == "DCID" || rs->Field("pk").toInt() == 0)) columns << name;
        }
        log->Execute(QStringLiteral("DELETE FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = -1"), {model});
        log->Execute(QStringLiteral("INSERT INTO DC_SETTINGS (DCSERIALNO, %1) SELECT -1, %1 FROM DC_SETTINGS "
                                    "WHERE DCID = ? AND DCSERIALNO = ?")
                         .arg(columns.join(", ")),
                     {model, device->SerialNumber()});
        log->Execute(QStringLiteral("UPDATE DC_SETTINGS SET %1 WHERE DCID = ? AND DCSERIALNO = -1").arg(changes),
                     {model});
        Globals::StagingSerialNo = device->SerialNumber();
    }

    std::unique_ptr<testsupport::LateDevice> device;

private:
    int longMs_;
};

}  // namespace slowdevice
