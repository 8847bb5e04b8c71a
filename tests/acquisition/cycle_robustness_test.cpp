// Whatever a controller sends, the cycle goes on: it never ends, hangs or crashes on a reply,
// and the other controllers of the list keep being polled and published.
#include "cycle_fixture.h"

#include <random>

namespace pelvan::test {
namespace {

// The generator has a fixed seed, so each run and each platform sends the same bytes and a failing
// case can be repeated. The low byte of each draw is kept, which lets zero bytes and line ends
// appear anywhere in the data.
std::string randomBytes(size_t n) {
    std::mt19937 random(7);
    std::string bytes(n, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The space is reserved up front because the largest case appends "\r\n" a million times,
// 2,000,000 bytes in all. `times` must not be negative: it is multiplied into an unsigned size.
std::string repeated(const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * times);
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// One misbehaving controller. `name` becomes the suffix of the test's name, so it must be unique
// in the table and hold only letters, digits or underscores.
struct BadController {
    const char* name;
    LoopbackPeer::Script script;
    std::string loggedLine;  // a line the log must hold afterwards, if any
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the
// parameter as raw bytes.
void PrintTo(const BadController& c, std::ostream* os) { *os << c.name; }

class BadControllers : public CycleTest, public testing::WithParamInterface<BadController> {};

// The bad controller stands between two good ones, so a turn that hung or ended the cycle would
// show in the third controller, and lasting damage would show in the next pass.
TEST_P(BadControllers, NeitherEndTheCycleNorStopTheOthers) {
    auto& good1 = controller("127.0.7.1", answering(reply(2, 1)));
    controller("127.0.7.2", GetParam().script);
    auto& good2 = controller("127.0.7.3", answering(reply(2, 20)));
    useList({"127.0.7.1", "127.0.7.2", "127.0.7.3"});
    settings.readDelay = "300";
    ui.stopAfterTurns = 7;  // two passes, then the first controller once more
    cycle.run();

    // `front()` is evaluated only when the expectation fails, that is, when there is an error to
    // show.
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
    EXPECT_EQ(ui.turns, 7);
    EXPECT_EQ(ui.stopColour, UiColour::Black);
    // Turns follow the list: the first controller has turns 1, 4 and 7, the bad one 2 and 5, the
    // third 3 and 6. Hence three and two connections.
    ASSERT_TRUE(good1.waitForConnections(3));
    ASSERT_TRUE(good2.waitForConnections(2));
    const std::string& active = cycle.activeSlavesText();
    // Only fragments are looked for, so slave numbers from the bad controller's replies do not
    // matter here.
    EXPECT_NE(active.find("1, 2, "), std::string::npos) << active;
    EXPECT_NE(active.find("20, 21, "), std::string::npos) << active;
    // Read after the pass that held the failure had ended: fresh values again.
    EXPECT_EQ(reg(1), kReadingTenths);
    // Slave 2 comes from the second record of the first controller's reply, so this shows that the
    // whole reply was stored, not just its start.
    EXPECT_EQ(reg(2, 15), kReadingTenths);
    // An empty line means that the case checks survival only, as for random bytes, where no
    // particular message is expected.
    if (!GetParam().loggedLine.empty()) {
        EXPECT_TRUE(has(GetParam().loggedLine));
    }
}

// The number ending the expected message tells where the turn failed: 2 when no usable line
// arrives, 3 when lines keep coming but none is a header, 4 when the count or the records after a
// header fail, 6 when the header itself cannot be parsed. Some faults are sent both with the
// connection closed and with it left open, since the cycle notices these differently.
INSTANTIATE_TEST_SUITE_P(
    Replies, BadControllers,
    testing::Values(
        BadController{"RandomBytes", answeringThenClosing(randomBytes(100000)), ""},
        BadController{"RandomBytesKeptOpen", sendingThenSilent(randomBytes(100000)), ""},
        BadController{"LineWithoutEnd", sendingThenSilent("R 21'C;5"), "Problem z komunikacja 2"},
        BadController{"LineWithoutEndThenClosed", answeringThenClosing("R 21'C;5"),
                      "Problem z komunikacja 2"},
        BadController{"MillionEmptyLines", sendingThenSilent(repeated("\r\n", 1000000)),
                      "Problem z komunikacja 2"},
        BadController{"EndlessLine", sendingThenSilent(std::string(100000, 'R')), "Problem z komunikacja 2"},
        BadController{"SlaveTwoHundred", sendingThenSilent(reply(2, 200)), "Rek. 200 " + vRecord()},
        BadController{"SlavesAcrossTheTableEdge", sendingThenSilent(reply(3, 126)), "Rek. 128 " + vRecord()},
        BadController{"NegativeFirstSlave", sendingThenSilent(reply(2, -1)), "Rek. -1 " + vRecord()},
        BadController{"CountQuestionMark",
                      answeringThenClosing(header(2, 1, 5).replace(2, 1, "?") + "\r\n" + vRecord() + "\r\n" +
                                           vRecord() + "\r\n"),
                      "Problem z komunikacja 4"},
        BadController{"CutMidRecord",
                      answeringThenClosing(header(1, 1, 5) + "\r\n" + vRecord().substr(0, 30)),
                      "Problem z komunikacja 4"},
        BadController{
            "CutMidSecondRecord",
            answeringThenClosing(header(2, 1, 5) + "\r\n" + vRecord() + "\r\n" + vRecord().substr(0, 30)),
            "Problem z komunikacja 4"},
        BadController{"SlaveNumberNotAnInteger", sendingThenSilent("R 21'C;x;\r\n"),
                      "Problem z komunikacja 6"},
        BadController{"HeaderOfThreeCharacters", sendingThenSilent("R 2\r\n"), "Problem z komunikacja 6"},
        BadController{"ShortRecords", sendingThenSilent(header(2, 1, 5) + "\r\nV19\r\nT\r\n"), ""},
        BadController{"NeverAHeader", answering("junk\r\n"), "Problem z komunikacja 3"},
        // Seen as unreachable or as a failed read, depending on when the close arrives.
        BadController{"ClosesAtOnce", [](Socket) {}, ""},
        BadController{"NeverAnswers", waitForClose, "Problem z komunikacja 2"}),
    [](const testing::TestParamInfo<BadController>& paramInfo) { return paramInfo.param.name; });

TEST_F(CycleTest, HeaderWaitGivesUpAfterAHundredRepeatedRequests) {
    // Atomic because the controller's script counts on its own thread.
    std::atomic<int> requests = 0;
    controller("127.0.7.4", answering("junk\r\n", &requests));
    useList({"127.0.7.4"});
    // The second check of STOP ends the cycle, so every request counted below belongs to a single
    // turn.
    ui.stopAfterTurns = 1;
    int eventsDuringTheTurn = 0;
    // Events handled before or after the turn add nothing; only those that run while it is in
    // progress count.
    ui.onProcessEvents = [&] { eventsDuringTheTurn += cycle.turnsInProgress().size() == 1 ? 1 : 0; };
    cycle.run();

    // The first request is not a repeat, so it comes on top of the limit.
    EXPECT_EQ(requests, 1 + kMaxHeaderRequests);
    EXPECT_EQ(count("Problem z komunikacja 3"), 1u);
    EXPECT_EQ(count("Problem z komunikacja 6"), 0u);  // the turn ended: "junk" is never parsed
    EXPECT_GT(eventsDuringTheTurn, 0);                // the window lives meanwhile
    EXPECT_TRUE(ui.errors.empty());
}

}  // namespace
}  // namespace pelvan::test
