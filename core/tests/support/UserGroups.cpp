/*
 * Picks a group other than the effective one from the process's supplementary list, or a fixed id
 * when running as root.
 */
#include "UserGroups.h"

#include <unistd.h>

namespace tidlow::test {

std::optional<gid_t> anotherGroupOfTheUser() {
    if (::geteuid() == 0) return 4242;
    gid_t groups[64];
    const int groupCount = ::getgroups(64, groups);
    std::optional<gid_t> other;
    for (int i = 0; i < groupCount; ++i)
        if (groups[i] != ::getegid()) other = groups[i];
    return other;
}

} // namespace tidlow::test
