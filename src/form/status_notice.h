// What the status line says before the gateway's state. Two kinds of message: a confirmation of
// what the operator did ("Dodano ...", a refusal of "+") stands for at most 30 s, or until the
// next one; a message about a state (a setting field that is not valid) stands for as long as
// the state lasts and goes once it is mended. A confirmation that stands hides the state's
// message, which comes back when the confirmation ends.
#pragma once

#include <chrono>
#include <string>

namespace pelvan {

class StatusNotice {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kConfirmationLasts{30};

    // `text` leads the status line from `now` for kConfirmationLasts at most.
    void confirm(std::string text, Clock::time_point now);
    // The confirmation ends now (the operator has done something newer).
    void endConfirmation() { confirmation_.clear(); }

    // What leads the status line at `now`: the confirmation while it stands, else `state`, the
    // message about the state that holds now (empty when none does).
    std::string text(const std::string& state, Clock::time_point now) const;

private:
    std::string confirmation_;
    Clock::time_point ends_;
};

}  // namespace pelvan
