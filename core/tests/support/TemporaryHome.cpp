/*
 * Points HOME and two XDG variables into a TempDir, saving each old value or its absence so that
 * the destructor can set it again or unset it.
 */
#include "TemporaryHome.h"

#include <cstdlib>

namespace tidlow::test {

TemporaryHome::TemporaryHome() {
    // dir_ is built before the constructor body runs, so home() already names a path inside it.
    const std::pair<const char*, std::filesystem::path> values[] = {
        {"HOME", home()}, {"XDG_DATA_HOME", dataHome()}, {"XDG_CONFIG_HOME", home() / ".config"}};
    for (const auto& [name, value] : values) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
}

TemporaryHome::~TemporaryHome() {
    for (const auto& [name, old] : saved_) {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

} // namespace tidlow::test
