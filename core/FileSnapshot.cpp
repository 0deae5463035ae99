#include "MappedFile.h"

#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tidlow {

MappedFile::MappedFile(void* address, size_t mappedLength, size_t size)
    : address_(address), mappedLength_(mappedLength), size_(size) {}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)),
      mappedLength_(std::exchange(other.mappedLength_, 0)),
      size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (address_) ::munmap(address_, mappedLength_);
        address_ = std::exchange(other.address_, nullptr);
        mappedLength_ = std::exchange(other.mappedLength_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (address_) ::munmap(address_, mappedLength_);
}

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const size_t size = static_cast<size_t>(info.st_size);
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t fileLength = (size + page - 1) / page * page;
    // Reserve the file's pages plus one more of zeros, then lay the file over the front: the bytes after the
    // end of the file read as zeros up to the end of the extra page, never past a mapping.
    const size_t mappedLength = fileLength + page;
    void* address = ::mmap(nullptr, mappedLength, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        ::close(fd);
        return std::nullopt;
    }
    if (size > 0 &&
        ::mmap(address, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) == MAP_FAILED) {
        ::munmap(address, mappedLength);
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    return MappedFile(address, mappedLength, size);
}

} // namespace tidlow
