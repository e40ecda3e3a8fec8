// tydra_dcsim [--model 6877|TQ03|6782|TQ02] [--dives N] [--pace] [--late MS] [--latency MS]
//             [--die-after K] [--fault NAME]
//             [--loader [--firmware FILE.FWR] [--new-revision XX] [--new-build N]
//                       [--restart-ms MS] [--fault NAME]]
// Serves a dive computer with a few dives on a pseudo-terminal, prints the terminal's path
// and answers until interrupted (Ctrl+C). Family-3 models by default; TQ02 (6782) and the
// family-1 models speak their older link families. With --loader a family-3 model also
// answers the firmware updater. --late delays every page and block read by itself, each
// timed from its own request; --latency makes a device slow on every answer, handling its
// requests one after another (resends included), each answer leaving MS after the device
// began on its request. --fault puts one fault on the wire at the 20th read: an answer twice
// (5 ms or 1.5 s apart), a stray acknowledge or refusal after it, its first data byte lost, or
// a restart after 5 of its bytes.
#include "support/dc_image_builder.h"
#include "support/dc_image_builder_family12.h"
#include "support/dc_sim_family12.h"
#include "support/dc_image_builder_rundo.h"
#include "support/dc_image_builder_sedwatch.h"
#include "support/dc_image_builder_kavo1.h"
#include "support/dc_image_builder_wrist.h"
#include "support/dc_simulator.h"
#include "loader_mode.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <stdexcept>

using namespace testsupport;

namespace {

// A square-ish profile: down to depth, a while there, up again; pressure falls 40 psi a sample.
std::vector<DcRecord> Profile(int depth, int samples, int startPsi, int tank = 1) {
    std::vector<DcRecord> out;
    for (int i = 0; i < samples; ++i) {
        DcSample s;
        const int down = std::min(i + 1, samples - i);
        s.depth = std::max(3, std::min(depth, down * 12));
        s.fraction = (i * 5) % 16;
        s.pressure = std::max(0, startPsi - 40 * i) / 5 * 5;
        s.tank = tank;
        s.ntime = std::max(0, 99 - i);
        s.tempChange = i < samples / 2 ? -1 : 1;
        s.tlbg = std::min(8, i / 6);
        s.vari = i > samples - 4 ? 2 : 0;
        out.push_back(s);
    }
    return out;
}

DcDiveSpec Dive(int k, int model) {
    DcDiveSpec d;
    d.date = QDate(2024, 5, 1).addDays(k / 2);
    d.time = QTime(9 + 4 * (k % 2), 15 + k % 40);
    d.diveNo = k % 2 + 1;
    switch (k % 4) {
    case 0:
        d.records = Profile(60, 24, 3000);
        break;
    case 1: {
        d.sampleCode = 0;
        d.records = Profile(90, 30, 3100);
        DcSwitch toTwo;
        toTwo.tank = 2;
        toTwo.oldPressure = 2000;
        toTwo.newPressure = 3000;
        toTwo.depth = 70;
        d.records.push_back(toTwo);
        const auto onTwo = Profile(40, 20, 3000, 2);
        d.records.insert(d.records.end(), onTwo.begin(), onTwo.end());
        d.records.push_back(DcGap{0, 30});
        DcSwitch back = toTwo;
        back.tank = 1;
        back.oldPressure = 2200;
        back.newPressure = 1900;
        back.depth = 15;
        d.records.push_back(back);
        const auto last = Profile(15, 6, 1900);
        d.records.insert(d.records.end(), last.begin(), last.end());
        break;
    }
    case 2:
        d.mode = DcDiveMode::Gauge;
        d.records = Profile(45, 16, 2800);
        break;
    default:
        if (model == 6868) {
            d.records = Profile(30, 12, 2500);
            break;
        }
        d.mode = DcDiveMode::Free;
        d.startPressure = 0;
        for (int i = 0; i < 40; ++i) {
            const int down = std::min(i + 1, 40 - i);
            d.freeSamples.push_back({std::min(60, down * 4), i % 16, i, i > 30 ? 8 : 0});
        }
        break;
    }
    return d;
}

int ModelFromText(const QString& text, bool* ok) {
    const QString t = text.trimmed().toUpper();
    *ok = true;
    if (t == "TQ02" || t == "TQ 02")
        return 6782;
    if (t == "TQ03" || t == "TQ 03")
        return 6877;
    return t.toInt(ok);
}

// Dives of the two-gas models: a plain dive, one with a switch to gas 2 and back and a pause
// at the surface, a gauge dive and a free dive.
RdDiveSpec RundoDive(int k) {
    RdDiveSpec d;
    d.date = QDate(2024, 5, 1).addDays(k / 2);
    d.time = QTime(9 + 4 * (k % 2), 15 + k % 40);
    d.diveNo = k % 2 + 1;
    const auto profile = [](int depth, int samples) {
        std::vector<RdRecord> out;
        for (int i = 0; i < samples; ++i) {
            RdSample s;
            const int down = std::min(i + 1, samples - i);
            s.depth = std::max(3, std::min(depth, down * 12));
            s.fraction = (i * 5) % 16;
            s.ntime = std::max(0, 99 - i);
            s.temp = 70 - std::min(i, 8);
            s.tlbg = std::min(5, i / 6);
            s.vari = i > samples - 4 ? 2 : 0;
            out.push_back(s);
        }
        return out;
    };
    switch (k % 4) {
    case 0:
        d.records = profile(60, 24);
        break;
    case 1: {
        d.records = profile(90, 30);
        d.records.push_back(RdGasSwitch{2, 50, 70});
        const auto onTwo = profile(40, 20);
        d.records.insert(d.records.end(), onTwo.begin(), onTwo.end());
        d.records.push_back(RdPause{0, 30});
        d.records.push_back(RdGasSwitch{1, 21, 15});
        const auto last = profile(15, 6);
        d.records.insert(d.records.end(), last.begin(), last.end());
        break;
    }
    case 2:
        d.mode = DcDiveMode::Gauge;
        d.records = profile(45, 16);
        break;
    default:
        d.mode = DcDiveMode::Free;
        for (int i = 0; i < 40; ++i) {
            const int down = std::min(i + 1, 40 - i);
            d.freeRecords.push_back(RdFreeSample{std::min(60, down * 4), i % 16, i, std::min(7, i / 6)});
        }
        break;
    }
    return d;
}

// Dives of the wrist model 6768: a plain dive, a gauge dive and a free dive.
SwDiveSpec SedwatchDive(int k) {
    SwDiveSpec d;
    d.date = QDate(2024, 5, 1).addDays(k / 2);
    d.time = QTime(9 + 4 * (k % 2), 15 + k % 40);
    d.diveNo = k % 2 + 1;
    if (k % 3 == 2) {
        d.mode = DcDiveMode::Free;
        for (int i = 0; i < 40; ++i) {
            const int down = std::min(i + 1, 40 - i);
            d.freeSamples.push_back(SwFreeSample{std::min(60, down * 4), i % 16, i, std::min(5, i / 8)});
        }
        return d;
    }
    if (k % 3 == 1)
        d.mode = DcDiveMode::Gauge;
    for (int i = 0; i < 24; ++i) {
        SwSample s;
        const int down = std::min(i + 1, 24 - i);
        s.depth = std::max(3, std::min(60, down * 12));
        s.fraction = (i * 5) % 16;
        s.ntime = std::max(0, 99 - i);
        s.temp = 70 - std::min(i, 8);
        s.tlbg = std::min(5, i / 6);
        d.samples.push_back(s);
    }
    return d;
}

// The memory of a model with a few dives in its own layout.
QByteArray BuildMemory(int model, int dives) {
    if (model == 6789 || model == 6790 || model == 6870) {
        RundoImageBuilder builder(model);
        for (int k = 0; k < dives; ++k) builder.AddDive(RundoDive(k));
        return builder.Memory();
    }
    if (model == SedwatchImageBuilder::kModelId) {
        SedwatchImageBuilder builder;
        for (int k = 0; k < dives; ++k) builder.AddDive(SedwatchDive(k));
        return builder.Memory();
    }
    if (model == Kavo1ImageBuilder::kModelId) {
        Kavo1ImageBuilder builder;
        for (int k = 0; k < dives; ++k) builder.AddDive(Kavo1ImageBuilder::DemoDive(k));
        return builder.Memory();
    }
    if (model == 6876 || model == 6766) {
        WristImageBuilder builder(model);
        for (int k = 0; k < dives; ++k) builder.AddDive(WristImageBuilder::DemoDive(k));
        return builder.Memory();
    }
    DcImageBuilder builder(model);
    for (int k = 0; k < dives; ++k) builder.AddDive(Dive(k, model));
    return builder.Memory();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Serves a simulated dive computer on a pseudo-terminal.");
    parser.addHelpOption();
    parser.addOption({"model", "Model ID (or TQ02, TQ03) of the dive computer.", "id", "6877"});
    parser.addOption({"dives", "Number of dives in its memory.", "n", "4"});
    parser.addOption({"pace", "Send at the line's speed (38400 baud; 9600 for TQ02 and older)."});
    parser.addOption({"late", "Answer every page and block read this many milliseconds late.", "ms"});
    parser.addOption({"latency", "Answer every request this many milliseconds after beginning it, one "
                                 "request after another (0: at once).", "ms", "0"});
    parser.addOption({"die-after", "Close the line after this many page-read replies.", "k"});
    AddLoaderOptions(parser);
    parser.process(app);

    bool ok = false;
    const int model = ModelFromText(parser.value("model"), &ok);
    if (!ok || model < 1000 || model > 9999) {
        std::fprintf(stderr, "tydra_dcsim: --model takes a four-digit model ID\n");
        return 2;
    }
    const int dives = parser.value("dives").toInt(&ok);
    if (!ok || dives < 0 || dives > 256) {
        std::fprintf(stderr, "tydra_dcsim: --dives takes a number from 0 to 256\n");
        return 2;
    }

    const int family = LinkFamilyOf(model);
    QByteArray memory;
    try {
        if (family == 3) {
            memory = BuildMemory(model, dives);
        } else {
            if (dives > 63) {
                std::fprintf(stderr, "tydra_dcsim: this model holds at most 63 dives\n");
                return 2;
            }
            Family12ImageBuilder builder(model);
            for (int k = 0; k < dives; ++k)
                builder.AddDive(Family12ImageBuilder::DemoDive(k, family));
            memory = builder.Memory();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tydra_dcsim: %s\n", e.what());
        return 1;
    }

    // Block the stop signals before the device thread starts, so only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    if (parser.isSet("loader")) {
        if (family != 3) {
            std::fprintf(stderr, "tydra_dcsim: --loader serves family-3 models only\n");
            return 2;
        }
        return ServeLoader(parser, memory, model, stop);
    }

    const int latency = parser.value("latency").toInt(&ok);
    if (!ok || latency < 0 || latency > 60000) {
        std::fprintf(stderr, "tydra_dcsim: --latency takes milliseconds from 0 to 60000\n");
        return 2;
    }
    DcSimulatorOptions options;
    options.modelId = model;
    options.latencyMs = latency;
    options.family = family;
    const int baud = family == 3 ? 38400 : 9600;
    options.baud = parser.isSet("pace") ? baud : 0;
    DcSimulator device(memory, options);
    if (parser.isSet("late")) {
        const int ms = parser.value("late").toInt(&ok);
        if (!ok || ms < 0 || ms > 60000) {
            std::fprintf(stderr, "tydra_dcsim: --late takes milliseconds from 0 to 60000\n");
            return 2;
        }
        for (DcRequest r : {DcRequest::PageRead, DcRequest::BlockRead}) {
            DcFault late = DcFault::LateReply(r, 1, ms);
            late.times = 0;
            device.AddFault(late);
        }
    }
    if (!AddDeviceFault(device, parser.value("fault"), family)) {
        std::fprintf(stderr, "tydra_dcsim: --fault takes one of %s (or, with --loader, a loader fault)\n",
                     qPrintable(DeviceFaultNames().join(", ")));
        return 2;
    }
    if (parser.isSet("die-after")) {
        const int k = parser.value("die-after").toInt(&ok);
        if (!ok || k < 0) {
            std::fprintf(stderr, "tydra_dcsim: --die-after takes a number of replies\n");
            return 2;
        }
        device.AddFault(DcFault::PortDiesAfter(k, DcRequest::PageRead));
    }
    QString error;
    if (!device.Start(&error)) {
        std::fprintf(stderr, "tydra_dcsim: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(device.PortName()));
    std::fflush(stdout);
    std::fprintf(stderr, "Model %d (link family %d), %d dives, %s%s. Ctrl+C stops.\n", model, family, dives,
                 options.baud ? qPrintable(QString("paced at %1 baud").arg(baud)) : "unpaced",
                 latency ? qPrintable(QString(", every answer %1 ms late").arg(latency)) : "");

    int sig = 0;
    sigwait(&stop, &sig);
    device.Stop();
    return 0;
}
