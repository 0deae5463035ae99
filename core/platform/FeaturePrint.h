#pragma once
#include <optional>
#include <vector>

#include "Picture.h"

namespace tidlow {

/// Feature prints of pictures: vectors whose Euclidean distance tells how different two pictures look.
///
/// The vector describes an upright picture in a way that survives what phones do to a photo they pass on
/// (rescaling, JPEG re-encoding at any usual quality, converting between PNG and JPEG, stripping metadata,
/// cropping a few percent, changing brightness or contrast by a tenth) and the next shot of a burst, while
/// pictures of different subjects stay far apart. It is scaled so that look-alikes are at most
/// `SimilarityFinder::defaultThreshold` (0.25) apart. How it was calibrated: bench/README.md.
namespace FeaturePrint {

/// The number of floats in every vector.
int length();

/// The feature-print vector of the picture; nothing when the picture has no pixels.
std::optional<std::vector<float>> make(const Picture& picture);

} // namespace FeaturePrint
} // namespace tidlow
