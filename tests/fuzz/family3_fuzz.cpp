// Fuzz target: a family-3 memory image as a corrupt or hostile dive computer could
// hold it, fed to the dive list and to the converter writing into a log made from
// the program's schema.
//
// Input: byte 0 chooses the model (and so the logbook layout and the memory size),
// byte 1 whether the image starts from sound dives or from blank memory and where
// the log's storage fails; the rest are patches: page (2 bytes, high first; with the
// top bit set, the number counts only the pages that hold data, so that mutations
// land on the pointers, the logbook and the dives more often), first byte in the page
// (low 4 bits), count (low 4 bits, plus 1), then that many bytes.
//
// Checked for every input, beyond the sanitizers: the walk numbers at most 256
// entries; every listed dive has a real date and time of day and pages in the
// profile ring; every dive is stored whole (its DIVEDATA row, its settings row and
// exactly the sample rows the profile makes) or leaves the log as it was; pause rows
// never last longer than the dive's recorded duration.
#include "common/globals.h"
#include "decoding/family3_converter.h"
#include "decoding/family3_profile.h"
#include "decoding/family3_record.h"
#include "decoding/four_tank_converter.h"
#include "decoding/kavo1_converter.h"
#include "decoding/mask_converter.h"
#include "decoding/rundo_converter.h"
#include "devicelink/dive_list_family3.h"
#include "devicelink/dive_list_wrist.h"
#include "devicelink/memory_image.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "support/dc_image_builder.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <QTime>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace {

using devicelink::MemoryImage;
using testsupport::DcDiveMode;
using testsupport::DcDiveSpec;
using testsupport::DcFreeSample;
using testsupport::DcGap;
using testsupport::DcImageBuilder;
using testsupport::DcSample;
using testsupport::DcSwitch;

constexpr int kModels[] = {6877, 6868, 6771, 6871, 6789, 6778};
constexpr int kMaxConvertedPerInput = 12;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_family3: %s\n", what);
    std::abort();
}
void Require(bool ok, const char* what) {
    if (!ok) Fail(what);
}

// A few sound dives of every kind, the last one running over the ring's end.
QByteArray SoundMemory(int modelId) {
    DcImageBuilder b(modelId);
    b.SetSerialNumber(654321);
    // The oldest dive starts well inside the ring, so that the newest, wrapping past
    // the ring's end to page 164, overwrites none of them: the profile pointers then
    // run from the oldest dive round to the newest.
    b.SetNextProfilePage(300);
    DcDiveSpec normal;
    normal.sampleCode = 1;
    for (int i = 0; i < 24; ++i)
        normal.records.push_back(DcSample{.depth = 10 + i, .fraction = i % 16, .pressure = 3000 - 10 * i, .ntime = i});
    normal.records.push_back(DcSwitch{.tank = 2, .oldPressure = 2000, .newPressure = 3000, .depth = 40});
    normal.records.push_back(DcSample{.depth = 40, .pressure = 2900, .tank = 2});
    normal.records.push_back(DcGap{1, 30});
    normal.records.push_back(DcSample{.depth = 20, .pressure = 2800, .tank = 2});
    b.AddDive(normal);

    DcDiveSpec gauge = normal;
    gauge.mode = DcDiveMode::Gauge;
    gauge.time = QTime(14, 5);
    b.AddDive(gauge);

    if (modelId != 6868) {   // layout B has no free-dive mode
    DcDiveSpec freeDive;
    freeDive.mode = DcDiveMode::Free;
    freeDive.time = QTime(16, 45);
    for (int i = 0; i < 20; ++i)
        freeDive.freeSamples.push_back(DcFreeSample{.depth = 5 + i, .ntime = i, .tlbg = i % 10});
    b.AddDive(freeDive);
    }

    DcDiveSpec wrapping = normal;
    wrapping.date = QDate(2024, 6, 2);
    b.SetNextProfilePage(b.Geometry().ringEndPage - 6);
    b.AddDive(wrapping);
    return b.LinkImage();
}

struct State {
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    std::map<int, MemoryImage> sound;   // by model
    std::map<int, MemoryImage> blank;
    std::map<int, std::vector<int>> used;   // pages of the sound image that hold data
};

State* TheState = nullptr;

MemoryImage ImageFrom(int modelId, const QByteArray& bytes) {
    MemoryImage image(modelId);
    for (int p = 0; p < image.Pages() && (p + 1) * 17 <= bytes.size(); ++p) image.StorePage(p, bytes.mid(p * 17, 17));
    image.SetReadComplete(true);
    return image;
}

int Count(db::Database& log, const char* table) {
    return log.Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

void CheckListedDive(const MemoryImage& image, const devicelink::DiveIndexEntry& e) {
    Require(QDate::fromString(e.DiveDate, QStringLiteral("yyyy/MM/dd")).isValid(), "listed dive without a real date");
    Require(QTime::fromString(e.DiveTime, QStringLiteral("hh:mm")).isValid(), "listed dive without a time of day");
    Require(image.IsRingPage(e.FirstPage) && image.IsRingPage(e.LastPage), "listed dive outside the profile ring");
}

// What a stored dive must have: its rows exactly, and no more pause rows than its
// duration allows.
void CheckStoredDive(db::Database& log, const MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                     const decoding::ConvertResult& r, int modelId) {
    Require(log.Scalar(QStringLiteral("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEID = ?"), {r.DiveId}).toInt() == 1,
            "stored dive without its DIVEDATA row");
    Require(log.Scalar(QStringLiteral("SELECT COUNT(*) FROM DIVE_DC_SETTINGS WHERE DIVEID = ?"), {r.DiveId}).toInt() ==
                1,
            "stored dive without its settings row");
    Require(log.Scalar(QStringLiteral("SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID = ?"), {r.DiveId}).toInt() ==
                r.DetailRows,
            "stored dive with other sample rows than its profile");

    const decoding::RecordPages pages = decoding::LocateRecord(image, entry);
    const decoding::DiveRecord record = decoding::DecodeDiveRecord(image, pages, entry, modelId);
    const decoding::ProfileResult profile = decoding::WalkProfile(image, pages, record, modelId);
    Require(int(profile.rows.size()) == r.DetailRows, "profile walk not repeatable");
    Require(profile.fillerSeconds <= record.RecordedSeconds(), "pause rows longer than the dive");
    Require(profile.fillerRows * profile.sampleInterval == profile.fillerSeconds, "pause rows miscounted");
    Require(int(profile.rows.size()) - profile.fillerRows <= 4 * int(pages.samples.size()),
            "more rows than the sample pages hold");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static State state;
    if (!state.dir.isValid()) Fail("no temporary folder");
    state.log = db::Database::Create(QDir(state.dir.path()).filePath(QStringLiteral("log.db")),
                                     QStringLiteral(";PWD=fuzz"));
    DBUpdate::CreateCurrentSchema(*state.log);
    state.log->Execute(QStringLiteral("PRAGMA synchronous = OFF"));
    Globals::LogDB = state.log.get();
    Globals::OwnerDefaultCylID = 2;
    for (int model : kModels) {
        // Layouts C and D and the wrist model have no builder of their own: they start
        // from layout A's bytes.
        const int layoutModel = model == 6871 || model == 6789 || model == 6778 ? 6877 : model;
        state.sound.emplace(model, ImageFrom(model, SoundMemory(layoutModel)));
        const MemoryImage& sound = state.sound.at(model);
        std::vector<int>& used = state.used[model];
        for (int p = 0; p < sound.Pages(); ++p)
            if (sound.Page(p).left(16).count(char(0)) < 16) used.push_back(p);
        if (used.empty()) used.push_back(devicelink::kPointerPage);
        MemoryImage blank(model);
        blank.SetReadComplete(true);
        state.blank.emplace(model, blank);
    }
    TheState = &state;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    State& s = *TheState;
    db::Database& log = *s.log;
    const int model = kModels[data[0] % std::size(kModels)];
    const bool fromBlank = data[1] & 1;
    const int failAtRow = data[1] >> 1;   // 0: the log never fails

    MemoryImage image = fromBlank ? s.blank.at(model) : s.sound.at(model);
    for (size_t at = 2; at + 4 <= size;) {
        const int number = ((data[at] & 0x7F) << 8) | data[at + 1];
        const std::vector<int>& used = s.used.at(model);
        const int page = (data[at] & 0x80) ? used[number % used.size()] : number % image.Pages();
        const int offset = data[at + 2] & 0x0F;
        const int count = (data[at + 3] & 0x0F) + 1;
        at += 4;
        QByteArray bytes = image.Page(page);
        for (int k = 0; k < count && at < size; ++k, ++at) bytes[(offset + k) % 16] = char(data[at]);
        int sum = 0;
        for (int k = 0; k < 16; ++k) sum += quint8(bytes[k]);
        bytes[16] = char(sum & 0xFF);
        image.StorePage(page, bytes);
    }

    devicelink::DiveEntryTable entries;
    const devicelink::DiveListResult list =
        devicelink::U_LoadDivesList(image, entries, {model, 654321, int(data[0] >> 7), int((data[0] >> 6) & 1)},
                                    &devicelink::Watch_AddToDivesList);
    Require(list.Walked <= devicelink::kDiveEntryCount, "walk numbered more than 256 entries");
    Require(list.Rows.size() <= list.Walked, "more rows than entries");
    for (const devicelink::DivesListRow& row : list.Rows) {
        Require(row.Number >= 1 && row.Number <= list.Walked, "row without its entry");
        CheckListedDive(image, entries[row.Number - 1]);
    }

    // Each model's own converter: the base one, the mask-mounted, the four-tank, the
    // two-gas or the wrist one.
    const auto convert = model == 6771   ? &decoding::Tarnel_ConvertData
                         : model == 6871 ? &decoding::U_ConvertData_4T
                         : model == 6789 ? &decoding::Rundo_ConvertData
                         : model == 6778 ? &decoding::Kavo1_Watch_ConvertData
                                         : &decoding::U_ConvertData;
    {
        if (failAtRow > 0)
            log.Execute(QStringLiteral("CREATE TRIGGER fail BEFORE INSERT ON DIVEDETAILS WHEN NEW.ORDNO = %1 "
                                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                            .arg(failAtRow));
        int converted = 0;
        for (const devicelink::DivesListRow& row : list.Rows) {
            if (++converted > kMaxConvertedPerInput) break;
            const devicelink::DiveIndexEntry& entry = entries[row.Number - 1];
            decoding::ConvertContext context;
            context.ModelId = model;
            context.DeviceSerialNo = 654321;
            context.FirmwareRev = QStringLiteral("1A");
            context.NextLifetimeNo = converted;
            const int dives = Count(log, "DIVEDATA"), details = Count(log, "DIVEDETAILS"),
                      settings = Count(log, "DIVE_DC_SETTINGS");
            const decoding::ConvertResult r = convert(log, image, entry, context);
            if (r.Outcome == decoding::ConvertOutcome::Stored) {
                Require(r.StatusText == decoding::kDiveStoredText, "stored dive without its status");
                Require(Count(log, "DIVEDATA") == dives + 1 && Count(log, "DIVE_DC_SETTINGS") == settings + 1 &&
                            Count(log, "DIVEDETAILS") == details + r.DetailRows,
                        "a stored dive wrote rows of another dive");
                if (convert == &decoding::U_ConvertData) CheckStoredDive(log, image, entry, r, model);
                Require(log.Scalar(QStringLiteral("SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID = ? AND "
                                                  "(ORDNO < 0 OR ORDNO > 32767)"),
                                   {r.DiveId})
                                .toInt() == 0,
                        "a row numbered outside what ORDNO holds");
            } else {
                Require(r.StatusText == decoding::kDiveNotStoredText, "unsaved dive reported as saved");
                Require(Count(log, "DIVEDATA") == dives && Count(log, "DIVEDETAILS") == details &&
                            Count(log, "DIVE_DC_SETTINGS") == settings,
                        "a dive that was not saved left rows");
            }
        }
        if (failAtRow > 0) log.Execute(QStringLiteral("DROP TRIGGER fail"));
        for (const char* table : {"DIVEDATA", "DIVEDETAILS", "DIVE_DC_SETTINGS", "DIVE_CYLINDERS"})
            log.Execute(QStringLiteral("DELETE FROM ") + table);
    }
    return 0;
}
