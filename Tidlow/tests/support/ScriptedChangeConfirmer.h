#pragma once
#include <functional>
#include <vector>

#include "photos/ChangeConfirmer.h"

namespace tidlow::test {

/// Answers the library's confirmation at once with `answer` and remembers every question. `whileAsking`, when
/// set, runs while the question is open: what the user's other programs do meanwhile.
class ScriptedChangeConfirmer : public ChangeConfirmer {
public:
    bool answer = true;
    std::vector<ChangeQuestion> questions;
    std::function<void()> whileAsking;  ///< runs while the question is open, when set

    QCoro::Task<bool> confirm(ChangeQuestion question) override {
        questions.push_back(std::move(question));
        if (whileAsking) whileAsking();
        const bool given = answer;
        co_return given;
    }
};

} // namespace tidlow::test
