/*
 * Holds one timed confirmation and chooses between it and the state's message whenever the status
 * line is built.
 */
#include "form/status_notice.h"

namespace pelvan {

void StatusNotice::confirm(std::string text, Clock::time_point now) {
    confirmation_ = std::move(text);
    ends_ = now + kConfirmationLasts;
}

std::string StatusNotice::text(const std::string& state, Clock::time_point now) const {
    // The end is exclusive: confirmed at 0 s, the text is gone at exactly 30 s. An expired text
    // stays stored but no longer shows.
    return !confirmation_.empty() && now < ends_ ? confirmation_ : state;
}

}  // namespace pelvan
