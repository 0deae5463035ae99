#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/SaveFolderChooser.h"

namespace tidlow::test {

/// A folder panel that answers at once with `answer` (nothing: cancelled) and remembers what it was asked.
class ScriptedSaveFolderChooser : public SaveFolderChooser {
public:
    struct Request {
        std::string prompt;
        std::string message;
    };
    std::optional<std::filesystem::path> answer;
    std::vector<Request> requests;

    std::optional<std::filesystem::path> chooseFolder(const std::string& prompt, const std::string& message) override {
        requests.push_back({prompt, message});
        return answer;
    }
};

} // namespace tidlow::test
