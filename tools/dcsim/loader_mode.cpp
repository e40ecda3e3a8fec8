/*
 * Runs a simulated device that also answers a firmware updater, and turns fault names from the
 * command line into faults of the simulators. ServeLoader checks the options first, then writes a
 * matching firmware file if asked, starts the device, prints its port name and waits for a signal
 * before it stops and reports. It returns 2 for a wrong option, 1 when the file or the port fails
 * and 0 after a normal stop. Loader mode and the plain device have separate fault lists, and each
 * list must agree with the function that adds its faults.
 */
#include "loader_mode.h"

#include "support/dc_sim_loader.h"
#include "support/dc_simulator.h"
#include "support/firmware_file_builder.h"

#include <QStringList>

#include <cstdio>

using namespace testsupport;

namespace {

// The help text and the --fault error message are built from this list, while AddNamedFault
// compares the names itself, so a new name has to go into both.
const QStringList kFaults = {"none", "silent-upload", "refuse-upload", "bad-read-sum",
                             "no-restart", "old-firmware", "port-dies", "refuse-restore",
                             "refuse-restore-late", "late-backup", "late-restore-ack"};

// A fault a person can try the updater against, by name.
bool AddNamedFault(LoaderSimulator& device, const QString& name) {
    using K = LoaderFault::Kind;
    if (name == "none")
        return true;
    if (name == "silent-upload") {
        for (auto r : {LoaderRequest::BlockCommand1, LoaderRequest::BlockCommand2, LoaderRequest::BlockPacket})
            device.AddFault(LoaderFault::Every(K::NoAnswer, r));
    } else if (name == "refuse-upload") {
        for (auto r : {LoaderRequest::BlockCommand1, LoaderRequest::BlockCommand2})
            device.AddFault(LoaderFault::Every(K::Refuse, r));
    } else if (name == "bad-read-sum") {
        device.AddFault(LoaderFault::Every(K::WrongChecksum, LoaderRequest::BlockRead));
    } else if (name == "no-restart") {
        // Both segment ends get the fault, so it applies whichever segment a file ends with.
        device.AddFault(LoaderFault::Every(K::NoRestart, LoaderRequest::EndSegment1));
        device.AddFault(LoaderFault::Every(K::NoRestart, LoaderRequest::EndSegment2));
    } else if (name == "old-firmware") {
        device.AddFault(LoaderFault::Every(K::OldFirmware, LoaderRequest::EndSegment1));
        device.AddFault(LoaderFault::Every(K::OldFirmware, LoaderRequest::EndSegment2));
    } else if (name == "refuse-restore" || name == "refuse-restore-late") {
        // The profile blocks written back after the update are refused (late: 300 ms after
        // each command), so the restore falls back to page writes.
        LoaderFault f = LoaderFault::Every(name == "refuse-restore" ? K::Refuse : K::LateRefusal,
                                           LoaderRequest::BlockCommand1);
        f.delayMs = 300;
        // An upload uses BlockCommand1 too; waiting for one restart keeps the refusal off the
        // update itself, which would otherwise fail before there was anything to restore.
        f.afterRestarts = 1;
        device.AddFault(f);
    } else if (name == "late-backup") {
        // One block read in five of the settings backup answered 0.3 to 0.4 s late.
        device.AddFault(LoaderFault::LateAtRandom(LoaderRequest::BlockRead, 20, 1, 300, 400));
    } else if (name == "late-restore-ack") {
        // One page-data acknowledge in three of the restore after the update 0.3 s late.
        device.AddFault(LoaderFault::LateAtRandom(LoaderRequest::PageData, 33, 1, 300, 300, 1));
    } else if (name == "port-dies") {
        device.AddFault(LoaderFault::PortDiesAfter(20, LoaderRequest::BlockPacket));
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Only restart-ms and fault have defaults, so ServeLoader reads them without isSet. It reads
// "pace" as well, which the caller has to declare. --fault serves both modes, and a name of the
// wrong mode is turned away by the function that adds the faults, not by the parser.
void AddLoaderOptions(QCommandLineParser& parser) {
    parser.addOption({"loader", "Answer the firmware updater too: the device can be updated."});
    parser.addOption({"firmware", "With --loader: write a firmware file for this device to the path.", "path"});
    parser.addOption({"new-revision", "With --loader: the revision an update brings (two characters).", "rev"});
    parser.addOption({"new-build", "With --loader: the build number an update brings (0-255).", "n"});
    parser.addOption({"restart-ms", "With --loader: how long a restart takes.", "ms", "3000"});
    parser.addOption({"fault", "A fault on the wire: " + DeviceFaultNames().join(", ") + "; with --loader: " +
                                   kFaults.join(", ") + ".", "name", "none"});
}

// Blocks until a signal from stop arrives. The caller must have blocked those signals before, so
// that threads begun later inherit the mask and sigwait receives the signal; otherwise it could
// end the process before the port is stopped and the counts are printed.
int ServeLoader(const QCommandLineParser& parser, const QByteArray& memory, int model, const sigset_t& stop) {
    LoaderOptions options;
    options.modelId = model;
    options.baud = parser.isSet("pace") ? 38400 : 0;
    bool ok = false;
    options.restartDelayMs = parser.value("restart-ms").toInt(&ok);
    // toInt gives 0 for text that is no number, and 0 is in range, so ok has to be tested beside
    // the bounds.
    if (!ok || options.restartDelayMs < 0 || options.restartDelayMs > 600000) {
        std::fprintf(stderr, "tydra_dcsim: --restart-ms takes milliseconds from 0 to 600000\n");
        return 2;
    }
    if (parser.isSet("new-revision")) {
        options.revisionAfterUpdate = parser.value("new-revision").toLatin1();
        if (options.revisionAfterUpdate.size() != 2) {
            std::fprintf(stderr, "tydra_dcsim: --new-revision takes two characters\n");
            return 2;
        }
    }
    if (parser.isSet("new-build")) {
        options.buildAfterUpdate = parser.value("new-build").toInt(&ok);
        if (!ok || options.buildAfterUpdate < 0 || options.buildAfterUpdate > 255) {
            std::fprintf(stderr, "tydra_dcsim: --new-build takes a number from 0 to 255\n");
            return 2;
        }
    }
    LoaderSimulator device(memory, options);
    if (!AddNamedFault(device, parser.value("fault"))) {
        std::fprintf(stderr, "tydra_dcsim: --fault takes one of %s\n", qPrintable(kFaults.join(", ")));
        return 2;
    }

    if (parser.isSet("firmware")) {
        // A first-segment file for this device that brings the revision the device will show.
        const QByteArray identity = device.Identity();
        FirmwareFileBuilder file(model);
        file.modelCodes = identity.left(identity.indexOf(' '));
        file.modelName = file.modelCodes.right(4);
        // Asking the device keeps the file and the simulator agreed on the revision, with or
        // without --new-revision.
        file.revision = device.RevisionAfterUpdate();
        file.lowestRevision = "00";
        // Memory counts in 128-byte blocks: 32768 bytes give 256.
        file.memoryBlocks = int(memory.size() / 128);
        file.Fill(1, 64, uint32_t(model));
        QString error;
        if (!file.Write(parser.value("firmware"), &error)) {
            std::fprintf(stderr, "tydra_dcsim: cannot write %s: %s\n", qPrintable(parser.value("firmware")),
                         qPrintable(error));
            return 1;
        }
        std::fprintf(stderr, "Firmware file %s brings revision %s.\n", qPrintable(parser.value("firmware")),
                     file.revision.constData());
    }

    QString error;
    if (!device.Start(&error)) {
        std::fprintf(stderr, "tydra_dcsim: %s\n", qPrintable(error));
        return 1;
    }
    // Standard output carries the port name alone, so a script can read it. Through a pipe the
    // text would stay in the buffer while sigwait blocks, hence the flush. The firmware file is
    // already written by then.
    std::printf("%s\n", qPrintable(device.PortName()));
    std::fflush(stdout);
    std::fprintf(stderr, "Model %d with its firmware loader, revision %s, %s. Ctrl+C stops.\n", model,
                 device.Revision().constData(), options.baud ? "paced at 38400 baud" : "unpaced");
    int sig = 0;
    sigwait(&stop, &sig);
    // Stopping first means the counts below are read after the device has been told to end its
    // work.
    device.Stop();
    std::fprintf(stderr, "Revision %s, build %d, %d update(s).\n", device.Revision().constData(),
                 int(device.Build()), device.RestartsDone());
    const auto anomalies = device.Anomalies();
    if (!anomalies.empty())
        std::fprintf(stderr, "%d request(s) or byte(s) that were not a whole command or its data:\n%s\n",
                     int(anomalies.size()), qPrintable(device.DescribeAnomalies()));
    return 0;
}

QStringList DeviceFaultNames() {
    return {"none", "duplicate-answer", "duplicate-late", "stray-ack", "stray-refusal", "lost-byte",
            "reset-mid-read"};
}

bool AddDeviceFault(DcSimulator& device, const QString& name, int family) {
    if (name == "none")
        return true;
    // Names are checked against the list before the loop because its last branch takes whatever is
    // left, now reset-mid-read; a new name without a branch of its own would get that reset.
    if (!DeviceFaultNames().contains(name))
        return false;
    // Each fault hits the 20th page read (and the 20th block read of a family-3 device).
    std::vector<DcRequest> reads = {DcRequest::PageRead};
    if (family == 3)
        reads.push_back(DcRequest::BlockRead);
    for (DcRequest r : reads) {
        if (name == "duplicate-answer")
            device.AddFault(DcFault::DuplicateReply(r, 20, 5));
        else if (name == "duplicate-late")
            device.AddFault(DcFault::DuplicateReply(r, 20, 1500));
        else if (name == "stray-ack" || name == "stray-refusal")
            device.AddFault(DcFault::StrayByte(name == "stray-ack" ? 0x5A : 0xA5, false, r, 20, 10));
        else if (name == "lost-byte")
            device.AddFault(DcFault::LostByte(r, 20, 1));
        else
            device.AddFault(DcFault::ResetDevice(r, 20, 1500, 5));
    }
    return true;
}
