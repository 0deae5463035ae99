/*
 * Provides the one shared set of standard compression parameters.
 */
#include "CompressionSettings.h"

namespace tidlow {

const CompressionSettings& CompressionSettings::standard() {
    // Built once, on the first call.
    static const CompressionSettings settings{2048, 0.7, "AVAssetExportPreset1280x720", 0.1};
    return settings;
}

} // namespace tidlow
