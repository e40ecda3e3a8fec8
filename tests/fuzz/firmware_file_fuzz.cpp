// libFuzzer target: the firmware file reader on arbitrary bytes. Whatever it accepts
// must be fit to send: segments within their limit, whole packets, addresses below
// 0x8000, and sums that match the file's end checks.
#include "firmwareloader/firmware_file.h"

#include <cstdint>
#include <cstdlib>

using namespace firmwareloader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const FirmwareReadResult r = ReadFirmwareFile(bytes);
    if (!r.ok()) return 0;
    const FirmwareImage& f = r.image;
    auto check = [](const std::vector<CodeBlock>& blocks, quint16 sum) {
        if (blocks.size() > size_t(kMaxSegmentRecords)) std::abort();
        unsigned s = 0;
        for (const CodeBlock& b : blocks) {
            if (b.packet.size() != 129 || b.address >= 0x8000) std::abort();
            s += quint8(b.packet[128]);
        }
        if (quint16(s) != sum) std::abort();
    };
    if (f.layout != SegmentLayout::SecondSegmentOnly) check(f.segment1, f.segment1Check);
    if (f.layout != SegmentLayout::FirstSegmentOnly) check(f.segment2, f.segment2Check);
    if (f.firmwareName.isEmpty() || f.modelCodes.isEmpty()) std::abort();
    return 0;
}
