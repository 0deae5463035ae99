#pragma once
#include <cstddef>
#include <span>

namespace tidlow {

/// Bytes pulled chunk by chunk from their start: a file, or a resource of the photo library.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Fills as much of `buffer` as it can and returns the count: less than its size only at the end, 0 once
    /// the end is reached. Throws (std::system_error or another std::exception) when the bytes cannot be read.
    virtual size_t read(std::span<std::byte> buffer) = 0;
};

} // namespace tidlow
