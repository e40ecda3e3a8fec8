// DL7 files as they come from other programs: any bytes are read without a crash, a
// sanitizer report or a hang, and what the reader returns holds together.
#include "exchange/dl7_reader.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const exchange::Dl7File f = exchange::ParseDl7(bytes);
    for (const exchange::Dl7Dive& d : f.dives) {
        if (d.device >= int(f.devices.size())) std::abort();
        if (d.date.size() != 10 || d.time.size() != 5) std::abort();
        std::int32_t ordno = 0;
        for (const exchange::Dl7Sample& s : d.samples) {
            if (s.ordno != ++ordno) std::abort();
            if (s.tankNo < 1 || s.tankNo > 4) std::abort();
            if (s.btime < 0 || s.btime > 36000) std::abort();
            // Only what a dive can have is stored: a temperature above 0 F up to 60 C, a
            // depth from the surface to about 1000 m.
            if (s.temp && (*s.temp < 1 || *s.temp > 141)) std::abort();
            if (!(s.depth >= 0 && s.depth <= 3300)) std::abort();
        }
    }
    for (int index : f.mapped)
        if (index < 0 || index >= int(f.devices.size())) std::abort();
    if (f.refused && f.refusedLine < 1) std::abort();
    return 0;
}
