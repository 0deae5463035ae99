#include "FileDigest.h"

#include <memory>

#include "StreamingDigest.h"
#include "platform/FileReader.h"

namespace tidlow::FileDigest {

std::string sha256(const std::filesystem::path& path) {
    constexpr size_t chunkSize = 1 << 20;
    // One buffer per thread: digests run on many threads, and a fresh megabyte per file would cost page
    // faults on every call.
    thread_local const std::unique_ptr<std::byte[]> buffer(new std::byte[chunkSize]);
    FileReader file(path);
    StreamingDigest digest;
    while (const size_t count = file.read({buffer.get(), chunkSize})) digest.update({buffer.get(), count});
    return digest.hex();
}

} // namespace tidlow::FileDigest
