// Files read whole for parsing: content, the zeros after it that parsers may read, files that cannot be read,
// and files that other programs change meanwhile.
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileSnapshot.h"
#include "support/TempDir.h"

using namespace tidlow;

TEST(FileSnapshotTest, ContentIsFollowedByReadableZeros) {
    test::TempDir folder;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    for (size_t size : {size_t{0}, size_t{1}, page - 1, page, page + 1, 3 * page}) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
        const auto path = folder.write("file-" + std::to_string(size), content);
        const auto file = FileSnapshot::read(path);
        ASSERT_TRUE(file) << size;
        EXPECT_EQ(file->bytes(), content) << size;
        const char* end = file->bytes().data() + size;
        for (size_t i = 0; i < FileSnapshot::padding; ++i) ASSERT_EQ(end[i], '\0') << size << " +" << i;
    }
}

TEST(FileSnapshotTest, WhatCannotBeRead) {
    test::TempDir folder;
    EXPECT_FALSE(FileSnapshot::read(folder / "missing"));
    EXPECT_FALSE(FileSnapshot::read(folder.path()));  // a folder
    // A FIFO in the file's place is not waited on.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    EXPECT_FALSE(FileSnapshot::read(folder / "fifo"));
}

TEST(FileSnapshotTest, StaysWholeWhenTheFileIsReplacedOrTruncated) {
    test::TempDir folder;
    const auto path = folder.write("data", std::string(100'000, 'x'));
    auto file = FileSnapshot::read(path);
    ASSERT_TRUE(file);
    // Another program cuts the file short while its content is in use: a mapping would now kill the reader.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(file->bytes(), std::string(100'000, 'x'));
    folder.write("other", "new");
    std::filesystem::rename(folder / "other", path);
    const FileSnapshot moved = std::move(*file);
    EXPECT_EQ(moved.bytes(), std::string(100'000, 'x'));
}
