/*
 * Holds the encoding, row access and range test that the savers and packers build on. A saver gets
 * its row from EditDeviceSettingsRow, sets columns, calls Update() and then
 * SetProgramFlagsFromDevice; a packer runs FirstOutOfRange, then FillPageTable, then changes bytes
 * and sums the page last.
 */
#include "devicelink/settings_pages.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "common/registry_files_shell.h"
#include "common/units.h"
#include "navigation/nav_state.h"
#include "platform/db.h"

namespace devicelink {

// Meant for 0-99: 47 becomes 4 × 16 + 7 = 0x47.
int ToBcd(int v) { return ((v / 10) * 16 + v % 10) & 0xFF; }

// Needs a page of at least 17 bytes and must run after the last change to bytes 0-15.
void SetPageSum(QByteArray& page) {
    unsigned s = 0;
    for (int k = 0; k < 16; ++k) s += quint8(page[k]);
    page[16] = char(s & 0xFF);
}

void PagePacker::Sum() { SetPageSum(page_); }

void FillPageTable(const MemoryImage& image, SettingsPageTable& table) {
    for (int p = 0; p < int(table.Pages.size()); ++p) table.Pages[p] = image.Page(p);
}

std::unique_ptr<db::Recordset> OpenSettingsRow(db::Database& log, int modelId, qint32 serialNo,
                                               db::RecordsetType type) {
    return log.OpenRecordset(QStringLiteral("SELECT * FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?"), type,
                             {modelId, serialNo});
}

std::unique_ptr<db::Recordset> EditDeviceSettingsRow(int modelId, qint32 serialNo) {
    auto rs = OpenSettingsRow(Global_Functions::OpenLog(), modelId, serialNo, db::RecordsetType::Dynaset);
    if (rs->IsEOF()) {
        // The keys are set at once so that the next lookup finds this row. Either branch leaves
        // the row open, and the caller must finish with Update().
        rs->AddNew();
        rs->SetField(QStringLiteral("DCID"), modelId);
        rs->SetField(QStringLiteral("DCSERIALNO"), serialNo);
    } else {
        rs->Edit();
    }
    return rs;
}

int StoredFirmwareBuild(int firmwareBuild) { return firmwareBuild >= 1 && firmwareBuild <= 99 ? firmwareBuild : 0; }

void SetProgramFlagsFromDevice(int units, int hour) {
    Globals::UnitFlag = Global_Functions::InvertSettingFlag(units);
    Globals::HourFlag = Global_Functions::InvertSettingFlag(hour);
    // The date flag follows the unit, not the DATES column.
    MDI_Module::Nav().DateFlag = Globals::UnitFlag;
}

QString FirstOutOfRange(const db::Recordset& row, const std::vector<ValueRange>& ranges) {
    for (const ValueRange& range : ranges) {
        const QVariant v = row.Field(range.column);
        if (v.isNull()) continue;
        bool ok = false;
        const double d = v.toDouble(&ok);
        // The bounds are tested before the cast, so a huge number never reaches it. The last test
        // rejects fractions such as 12.5.
        if (!ok || d < double(range.low) || d > double(range.high) || d != double(qint64(d))) return range.column;
    }
    return {};
}

}  // namespace devicelink
