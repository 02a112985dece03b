/*
 * Installs itself as the message box presenter on construction, answers from a queue in the order
 * given, keeps each box for later inspection, and restores the former presenter on destruction.
 */
#pragma once
// Answers the question boxes in place of the user, recording each one, for the lifetime
// of the object. Unscripted boxes are answered No.

#include "platform/win/WinUser.h"

#include <deque>
#include <string>
#include <vector>

namespace fixture {

struct QuestionBox {
    std::string text;
    std::string caption;
    UINT type;
};

class QuestionBoxes {
public:
    explicit QuestionBoxes(std::deque<int> answers = {}) : answers_(std::move(answers)) {
        // The box is recorded before an answer is looked up, so unscripted boxes show up in Shown
        // too. Null strings are stored as empty ones.
        previous_ = win::SetMessageBoxPresenter([this](LPCSTR text, LPCSTR caption, UINT type) {
            shown_.push_back({text ? text : "", caption ? caption : "", type});
            if (answers_.empty())
                return int(IDNO);
            const int answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
    }
    ~QuestionBoxes() { win::SetMessageBoxPresenter(std::move(previous_)); }
    // The installed presenter holds this object's address, so a copy would not be the one that
    // receives the boxes.
    QuestionBoxes(const QuestionBoxes&) = delete;
    QuestionBoxes& operator=(const QuestionBoxes&) = delete;

    const std::vector<QuestionBox>& Shown() const { return shown_; }
    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (const auto& box : shown_)
            captions.push_back(box.caption);
        return captions;
    }

private:
    std::deque<int> answers_;
    std::vector<QuestionBox> shown_;
    win::MessageBoxPresenter previous_;
};

}  // namespace fixture
