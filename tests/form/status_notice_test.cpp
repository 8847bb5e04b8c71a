// The status line's lead: a confirmation for 30 s at most, a state's message while it lasts.
#include "form/status_notice.h"

#include <gtest/gtest.h>

using namespace pelvan;
using namespace std::chrono_literals;

TEST(StatusNoticeTest, AConfirmationStandsThirtySecondsAtMostThenTheStateComesBack) {
    const StatusNotice::Clock::time_point t0{};
    StatusNotice notice;
    EXPECT_EQ(notice.text("", t0), "");
    EXPECT_EQ(notice.text("stan", t0), "stan");

    notice.confirm("Dodano 127.0.0.2", t0);
    const struct {
        std::chrono::milliseconds at;
        const char* state;
        const char* shown;
    } cases[] = {
        {0ms, "", "Dodano 127.0.0.2"},     {0ms, "stan", "Dodano 127.0.0.2"},
        {29999ms, "", "Dodano 127.0.0.2"}, {30000ms, "", ""},
        {30000ms, "stan", "stan"},         {180000ms, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.count());
        EXPECT_EQ(notice.text(c.state, t0 + c.at), c.shown);
    }

    // A newer confirmation stands its own 30 s; an ended one gives way to the state at once.
    notice.confirm("Usunięto 127.0.0.2", t0 + 20s);
    EXPECT_EQ(notice.text("", t0 + 40s), "Usunięto 127.0.0.2");
    EXPECT_EQ(notice.text("", t0 + 50s), "");
    notice.confirm("Historię zapisano", t0 + 60s);
    notice.endConfirmation();
    EXPECT_EQ(notice.text("stan", t0 + 60s), "stan");
}
