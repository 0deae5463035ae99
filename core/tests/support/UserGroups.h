#pragma once
#include <optional>

#include <sys/types.h>

namespace tidlow::test {

/// A group of the user's other than the effective one, where there is one (any group for the superuser, who
/// may give a file to any): a file given it shows whether a rewrite keeps the group or falls back to the
/// user's own.
std::optional<gid_t> anotherGroupOfTheUser();

} // namespace tidlow::test
