#pragma once
#include <vector>

#include "photos/ChangeConfirmer.h"

namespace tidlow::test {

/// Answers the library's confirmation at once with `answer` and remembers every question.
class ScriptedChangeConfirmer : public ChangeConfirmer {
public:
    bool answer = true;
    std::vector<ChangeQuestion> questions;

    QCoro::Task<bool> confirm(ChangeQuestion question) override {
        questions.push_back(std::move(question));
        const bool given = answer;
        co_return given;
    }
};

} // namespace tidlow::test
