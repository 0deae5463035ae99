#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tidlow {

/// A regular file mapped read-only into memory, for reading large files without copying them: the pages come
/// straight from the page cache. At least `padding` zero bytes follow the content and may be read, which is
/// what parsers that read ahead in blocks (simdjson) need. The content is a snapshot only as far as nobody
/// writes the file meanwhile; files replaced by rename, as every file of this program is, stay intact.
class MappedFile {
public:
    static constexpr size_t padding = 64;

    /// The mapped file, or nothing when it cannot be opened, is not a regular file, or cannot be mapped.
    static std::optional<MappedFile> open(const std::filesystem::path& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {static_cast<const char*>(address_), size_}; }

private:
    MappedFile(void* address, size_t mappedLength, size_t size);
    void* address_ = nullptr;
    size_t mappedLength_ = 0;
    size_t size_ = 0;
};

} // namespace tidlow
