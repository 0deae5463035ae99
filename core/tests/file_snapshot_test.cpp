// Files mapped for reading: content, the zeros after it that parsers may read, and files that cannot be mapped.
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "MappedFile.h"
#include "support/TempDir.h"

using namespace tidlow;

TEST(MappedFileTest, ContentIsFollowedByReadableZeros) {
    test::TempDir folder;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Sizes at and around a page boundary, where reading past the end would leave the file's last page.
    for (size_t size : {size_t{0}, size_t{1}, page - 1, page, page + 1, 3 * page}) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
        const auto path = folder.write("file-" + std::to_string(size), content);
        const auto file = MappedFile::open(path);
        ASSERT_TRUE(file) << size;
        EXPECT_EQ(file->bytes(), content) << size;
        const char* end = file->bytes().data() + size;
        for (size_t i = 0; i < MappedFile::padding; ++i) ASSERT_EQ(end[i], '\0') << size << " +" << i;
    }
}

TEST(MappedFileTest, WhatCannotBeMapped) {
    test::TempDir folder;
    EXPECT_FALSE(MappedFile::open(folder / "missing"));
    EXPECT_FALSE(MappedFile::open(folder.path()));  // a folder
}

TEST(MappedFileTest, OutlivesTheFileBeingReplaced) {
    // Files are replaced by rename: a mapping of the old file keeps its content.
    test::TempDir folder;
    const auto path = folder.write("data", "old content");
    auto file = MappedFile::open(path);
    ASSERT_TRUE(file);
    folder.write("other", "new");
    std::filesystem::rename(folder / "other", path);
    EXPECT_EQ(file->bytes(), "old content");
    MappedFile moved = std::move(*file);
    EXPECT_EQ(moved.bytes(), "old content");
}
