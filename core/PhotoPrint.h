#pragma once
#include <cstdint>
#include <vector>

namespace tidlow {

class BinaryPropertyListReader;

/// A photo's feature print: the vector that look-alike search compares, and the picture's aspect ratio.
struct PhotoPrint {
    std::vector<float> vector;
    double aspect = 1;  ///< width / height of the picture the print was made from (height taken as 1 below 2)

    bool operator==(const PhotoPrint&) const = default;

    /// Property-list coding: a dictionary with exactly the keys "vector" (an array of 4-byte reals) and
    /// "aspect" (an 8-byte real), which StoredPrints writes as part of the prints file.
    /// Reads the dictionary at `object`. Both keys are required and other keys are ignored; "vector" must be an
    /// array of numbers (integers or reals, within the range of a 32-bit float) and "aspect" a number.
    /// Throws PropertyListError otherwise.
    static PhotoPrint decode(BinaryPropertyListReader& reader, uint64_t object);
};

} // namespace tidlow
