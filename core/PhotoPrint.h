#pragma once
#include <vector>

namespace tidlow {

/// A photo's feature print: the vector that look-alike search compares, and the picture's aspect ratio.
struct PhotoPrint {
    std::vector<float> vector;
    double aspect = 1;  ///< width / height of the picture the print was made from (height taken as 1 below 2)

    bool operator==(const PhotoPrint&) const = default;
};

} // namespace tidlow
