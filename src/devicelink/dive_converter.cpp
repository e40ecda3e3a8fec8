/*
 * Keeps a map from model ID to shared converter, one instance for the whole program; lookups hand
 * out plain pointers to converters the table still owns.
 */
#include "devicelink/dive_converter.h"

namespace devicelink {

void ConverterTable::Register(int modelId, std::shared_ptr<DiveConverter> converter) {
    if (converter)
        converters_[modelId] = std::move(converter);
    else
        converters_.erase(modelId);
}

DiveConverter* ConverterTable::Find(int modelId) const {
    const auto it = converters_.find(modelId);
    return it == converters_.end() ? nullptr : it->second.get();
}

ConverterTable& Converters() {
    static ConverterTable table;
    return table;
}

}  // namespace devicelink
