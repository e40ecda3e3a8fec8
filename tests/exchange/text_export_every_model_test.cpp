// One dive of every family and converter, written into a memory image by the image
// builders and stored by the real converter as a download stores it, then exported as
// a text report and as a DL7 file in both unit choices: every report is whole and every
// sample line has its depth. Families 1 and 2, free dives and the mask-mounted model
// store a sample's FO2 (its sixteenths of a foot) or a tank's FO2 empty; an empty FO2
// names no gas and adds nothing to a depth.
#include "decoding/family1_converter.h"
#include "decoding/family2_converter.h"
#include "decoding/family3_converter.h"
#include "decoding/four_tank_converter.h"
#include "decoding/kavo1_converter.h"
#include "decoding/mask_converter.h"
#include "decoding/rundo_converter.h"
#include "decoding/sedwatch_converter.h"
#include "decoding/wrist_converter.h"
#include "devicelink/memory_image.h"
#include "dl7_check_reader.h"
#include "exchange/dl7_writer.h"
#include "exchange/text_report.h"
#include "export_fixture.h"
#include "support/dc_image_builder.h"
#include "support/dc_image_builder_family12.h"
#include "support/dc_image_builder_four_tank.h"
#include "support/dc_image_builder_kavo1.h"
#include "support/dc_image_builder_mask.h"
#include "support/dc_image_builder_rundo.h"
#include "support/dc_image_builder_sedwatch.h"
#include "support/dc_image_builder_wrist.h"
#include "support/dive_index_entry.h"

#include <functional>

namespace {

using namespace exporttest;
using decoding::ConvertContext;
using decoding::ConvertOutcome;
using decoding::ConvertResult;
using devicelink::DiveIndexEntry;
using devicelink::MemoryImage;
using testsupport::DcDiveMode;

// Cuts the builder's bytes into pages of 17, so page 2 holds bytes 34 to 50. A page that is
// refused is reported by number and the loop goes on, because the fatal ASSERT macros cannot be
// used in a function that returns a value. The image is marked complete only after the last page.
MemoryImage ImageOf(int model, const QByteArray& bytes) {
    MemoryImage image(model);
    for (int p = 0; p < image.Pages(); ++p) EXPECT_TRUE(image.StorePage(p, bytes.mid(p * 17, 17))) << p;
    image.SetReadComplete(true);
    return image;
}

// Every conversion gets the same device and starts at lifetime number 1, which suits a log that is
// emptied after each case.
ConvertContext Context(int model) {
    ConvertContext c;
    c.ModelId = model;
    c.DeviceSerialNo = 123456;
    c.FirmwareRev = QStringLiteral("1A");
    c.NextLifetimeNo = 1;
    return c;
}

using Converter = ConvertResult (*)(db::Database&, const MemoryImage&, const DiveIndexEntry&, const ConvertContext&);

// The converted dive's DIVEID, or 0 when it was not stored.
qint64 Convert(db::Database& log, Converter convert, int model, const QByteArray& image, const DiveIndexEntry& entry) {
    // The model goes into both the image and the context, so it has to be the one the builder
    // wrote the bytes for.
    const ConvertResult r = convert(log, ImageOf(model, image), entry, Context(model));
    EXPECT_EQ(r.Outcome, ConvertOutcome::Stored) << r.MessageText;
    return r.Outcome == ConvertOutcome::Stored ? r.DiveId : 0;
}

// Serves families 1 and 2, which share a builder and differ only in model and converter.
qint64 Family12(db::Database& log, int model, Converter convert) {
    testsupport::Family12ImageBuilder b(model);
    testsupport::F12DiveSpec spec;
    // Eight samples, from depth 10 at temperature 70 to depth 59 at 63.
    for (int i = 0; i < 8; ++i) spec.samples.push_back({.depth = 10 + 7 * i, .temp = 70 - i});
    const testsupport::F12DiveExpect x = b.AddDive(spec);
    // The index entry is filled by hand from what the builder reports. The casts are needed
    // because the entry's numbers are narrower than the builder's.
    DiveIndexEntry e;
    e.DiveDate = x.diveDate;
    e.DiveTime = x.diveTime;
    e.DiveNo = std::int16_t(x.diveNo);
    e.FirstPage = std::int16_t(x.firstPage);
    e.LastPage = std::int16_t(x.lastPage);
    return Convert(log, convert, model, b.LinkImage(), e);
}

// The mode also decides which list of the spec is filled: freeSamples for a free dive, records
// otherwise.
qint64 Family3(db::Database& log, DcDiveMode mode) {
    testsupport::DcImageBuilder b(6877);
    testsupport::DcDiveSpec spec;
    spec.mode = mode;
    if (mode == DcDiveMode::Free) {
        // Depths 5 to 32 with growing fractions. The remainder keeps a fraction within sixteenths
        // of a foot if more samples are ever added; with ten it changes nothing.
        for (int i = 0; i < 10; ++i) spec.freeSamples.push_back({.depth = 5 + 3 * i, .fraction = i % 16});
    } else {
        for (int i = 0; i < 10; ++i) spec.records.push_back(testsupport::DcSample{.depth = 20 + 5 * i, .fraction = i});
    }
    // The dive has to be added before LinkImage is called, since that call supplies the finished
    // bytes.
    const testsupport::DcDiveExpect x = b.AddDive(spec);
    return Convert(log, decoding::U_ConvertData, 6877, b.LinkImage(), testsupport::IndexEntryOf(x));
}

qint64 Mask(db::Database& log, DcDiveMode mode) {
    testsupport::MaskImageBuilder b;
    testsupport::MaskDiveSpec spec;
    spec.mode = mode;
    if (mode == DcDiveMode::Free) {
        spec.modeByte = 0x20;
        // Records with and without a fraction are mixed, so both kinds go through the export.
        spec.freeRecords = {{.depth = 12, .fraction = 3}, {.depth = 30}, {.depth = 45, .fraction = 9}, {.depth = 20}};
    } else {
        // A tank record comes before the samples, so the converter has to tell the two kinds of
        // record apart.
        spec.records = {testsupport::MaskTankRecord{.pressure = 3000}, testsupport::MaskSample{.depth = 30, .drop = 10},
                        testsupport::MaskSample{.depth = 45, .fraction = 5, .drop = 20},
                        testsupport::MaskSample{.depth = 20, .drop = 10}};
    }
    b.AddDive(spec);
    return Convert(log, decoding::Tarnel_ConvertData, testsupport::MaskImageBuilder::kModelId, b.LinkImage(),
                   testsupport::IndexEntryOf(b.Entry(0)));
}

// For the builders whose specs name their lists `records` and `freeRecords`. Spec and Sample
// appear in no parameter, so the caller must name them, and Builder along with them because it
// comes first. The caller makes the builder, since some constructors take a model and others do
// not; it must be new, as Entry(0) is read back as the dive just added.
template <class Builder, class Spec, class Sample>
qint64 Ring(db::Database& log, Builder& b, int model, Converter convert, DcDiveMode mode) {
    Spec spec;
    spec.mode = mode;
    if (mode == DcDiveMode::Free) {
        spec.freeRecords.resize(6);
        // Depths 10, 14 and so on up to 30; the fractions keep the spec's default.
        for (std::size_t i = 0; i < spec.freeRecords.size(); ++i) spec.freeRecords[i].depth = int(10 + 4 * i);
    } else {
        for (int i = 0; i < 6; ++i) {
            Sample s;
            // Depths 20 to 50, with fractions 0 to 5.
            s.depth = 20 + 6 * i;
            s.fraction = i;
            spec.records.push_back(s);
        }
    }
    b.AddDive(spec);
    return Convert(log, convert, model, b.LinkImage(), testsupport::IndexEntryOf(b.Entry(0)));
}

// Does the same as Ring with the same depths, but this spec calls its lists `samples` and
// `freeSamples`, so the template does not fit it.
qint64 Sedwatch(db::Database& log, DcDiveMode mode) {
    testsupport::SedwatchImageBuilder b;
    testsupport::SwDiveSpec spec;
    spec.mode = mode;
    if (mode == DcDiveMode::Free) {
        spec.freeSamples.resize(6);
        for (std::size_t i = 0; i < spec.freeSamples.size(); ++i) spec.freeSamples[i].depth = int(10 + 4 * i);
    } else {
        for (int i = 0; i < 6; ++i) spec.samples.push_back({.depth = 20 + 6 * i, .fraction = i});
    }
    b.AddDive(spec);
    return Convert(log, decoding::Sedwatch_ConvertData, testsupport::SedwatchImageBuilder::kModelId, b.LinkImage(),
                   testsupport::IndexEntryOf(b.Entry(0)));
}

class TextExportEveryModel : public ExportTest {
protected:
    // The sample lines of the text report, after its title, rules and headings.
    QStringList SampleLines(qint64 id, bool metric) {
        // The two settings run in opposite directions: metric is 0 in UnitFlag but 1 in the units
        // recorded with the dive. Both are set, so that the program's choice and the dive's own
        // record agree.
        Globals::UnitFlag = metric ? 0 : 1;
        // The test exports each dive twice, so the units row of the earlier pass is removed before
        // a new one is recorded.
        log->Execute("DELETE FROM DIVE_DC_SETTINGS WHERE DIVEID = ?", {id});
        RecordUnits(*log, id, metric ? 1 : 0);
        exchange::ExportLines out;
        EXPECT_NO_THROW(exchange::ExportDiveDetails(*log, id, ",", values, out));
        const QStringList lines = Lines(out.Text());
        // The index is -1 when the title is missing. Index 0 is refused as well, because the
        // dive's own details are expected above the samples.
        const int title = static_cast<int>(lines.indexOf(T(224)));
        EXPECT_GT(title, 0) << out.Text().toStdString();
        // The expectation above does not stop the function. An empty list does the rest, since the
        // caller requires as many rows as there are samples.
        if (title <= 0) return {};
        EXPECT_EQ(lines.last(), " ") << "the report is not whole";
        // Skips the title and the two lines below it, and drops the closing line. With 30 lines
        // and the title at index 20, this takes 6 lines, from index 23 to 28.
        return lines.mid(title + 3, lines.size() - title - 4);
    }
    // Counts what the converter stored, which gives the exported rows a number to be checked
    // against that does not come from the report.
    int Samples(qint64 id) { return log->Scalar("SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID = ?", {id}).toInt(); }
    exchange::ExportDiveValues values;
};

TEST_F(TextExportEveryModel, EverySampleLineOfEveryModelHasItsDepth) {
    struct Case {
        const char* name;
        // Stores one dive in the given log and returns its DIVEID, or 0 on failure.
        std::function<qint64(db::Database&)> store;
    };
    using namespace testsupport;
    // Each entry makes its own builder when it runs, so no dive carries over from one model to the
    // next. A model given to a builder must be the same as the one handed to the converter.
    const Case cases[] = {
        {"family 1 (6669)", [](db::Database& d) { return Family12(d, 6669, decoding::ConvertData); }},
        {"family 2 (6782)", [](db::Database& d) { return Family12(d, 6782, decoding::Sorn_ConvertData); }},
        {"family 3 (6877)", [](db::Database& d) { return Family3(d, DcDiveMode::Normal); }},
        {"family 3 (6877), free dive", [](db::Database& d) { return Family3(d, DcDiveMode::Free); }},
        {"mask-mounted (6771)", [](db::Database& d) { return Mask(d, DcDiveMode::Normal); }},
        {"mask-mounted (6771), free dive", [](db::Database& d) { return Mask(d, DcDiveMode::Free); }},
        {"four tanks (6871), free dive",
         [](db::Database& d) {
             // This builder takes no model, so 6871 is stated only in the call to Ring.
             FourTankImageBuilder b;
             return Ring<FourTankImageBuilder, FtDiveSpec, FtSample>(d, b, 6871, decoding::U_ConvertData_4T,
                                                                     DcDiveMode::Free);
         }},
        {"four tanks (6871)",
         [](db::Database& d) {
             FourTankImageBuilder b;
             return Ring<FourTankImageBuilder, FtDiveSpec, FtSample>(d, b, 6871, decoding::U_ConvertData_4T,
                                                                     DcDiveMode::Normal);
         }},
        {"wrist (6876)",
         [](db::Database& d) {
             WristImageBuilder b(6876);
             return Ring<WristImageBuilder, WrDiveSpec, WrSample>(d, b, 6876, decoding::Watch_ConvertData,
                                                                  DcDiveMode::Normal);
         }},
        {"wrist (6766), free dive",
         [](db::Database& d) {
             WristImageBuilder b(6766);
             return Ring<WristImageBuilder, WrDiveSpec, WrSample>(d, b, 6766, decoding::Watch_ConvertData,
                                                                  DcDiveMode::Free);
         }},
        {"no transmitter (6789)",
         [](db::Database& d) {
             RundoImageBuilder b(6789);
             return Ring<RundoImageBuilder, RdDiveSpec, RdSample>(d, b, 6789, decoding::Rundo_ConvertData,
                                                                  DcDiveMode::Normal);
         }},
        {"no transmitter (6870), free dive",
         [](db::Database& d) {
             RundoImageBuilder b(6870);
             return Ring<RundoImageBuilder, RdDiveSpec, RdSample>(d, b, 6870, decoding::Rundo_ConvertData,
                                                                  DcDiveMode::Free);
         }},
        {"no transmitter (6768)", [](db::Database& d) { return Sedwatch(d, DcDiveMode::Normal); }},
        {"no transmitter (6768), free dive", [](db::Database& d) { return Sedwatch(d, DcDiveMode::Free); }},
        {"wrist with transmitters (6778)",
         [](db::Database& d) {
             Kavo1ImageBuilder b;
             return Ring<Kavo1ImageBuilder, KvDiveSpec, KvSample>(d, b, 6778, decoding::Kavo1_Watch_ConvertData,
                                                                  DcDiveMode::Normal);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 id = c.store(*log);
        // A failure here ends the whole test, so the models after it are not tried; the trace
        // names the one that failed.
        ASSERT_NE(id, 0);
        const int samples = Samples(id);
        // With no samples the loops below would have nothing to check and would pass.
        ASSERT_GT(samples, 0);
        for (bool metric : {false, true}) {
            SCOPED_TRACE(metric ? "metric" : "imperial");
            const QStringList rows = SampleLines(id, metric);
            // One line for each stored sample: none dropped and none doubled.
            ASSERT_EQ(rows.size(), samples);
            for (const QString& r : rows) {
                // Fourteen commas make fifteen columns. An empty value must still keep its comma,
                // or the columns after it would shift.
                EXPECT_EQ(r.count(','), 14) << r.toStdString();
                // Sections count from 0, so this is the second column. A line that begins "5,,"
                // would fail here.
                EXPECT_FALSE(r.section(',', 1, 1).isEmpty()) << r.toStdString();
            }
            // The DL7 file of the same dive: every sample line has its depth too.
            exchange::ExportLines dl7;
            // A fixed creation time keeps the file independent of the clock.
            ASSERT_NO_THROW(exchange::ExportDL7Level1(*log, id, QDateTime(QDate(2024, 6, 1), QTime(12, 0)), values, dl7));
            const dl7check::File f = dl7check::Read(dl7.AsciiBytes());
            EXPECT_TRUE(f.ok()) << f.problems.join('\n').toStdString();
            // A line too short to have this field fails as well, because value() gives an empty
            // string for a missing index.
            for (const dl7check::Sample& s : f.samples) EXPECT_FALSE(s.fields.value(2).isEmpty());
        }
        // Empties the log so that the next model's dive is alone in it and can again take lifetime
        // number 1.
        log->Execute("DELETE FROM DIVEDETAILS");
        log->Execute("DELETE FROM DIVE_DC_SETTINGS");
        log->Execute("DELETE FROM DIVEDATA");
    }
}

}  // namespace
