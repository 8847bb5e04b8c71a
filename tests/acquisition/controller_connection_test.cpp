/*
 * Drives connectByHand and disconnectByHand against loopback peers and checks what the operator
 * would notice: the colour of label5, the log lines and the error messages. The CycleTest
 * constructor attaches the client's events to the log and the window, so one call can change both.
 * The log is cumulative, so a test clears it between steps to compare only the lines of the next
 * step.
 */
#include "acquisition/controller_connection.h"
#include "cycle_fixture.h"

namespace pelvan::test {
namespace {

using ControllerConnectionTest = CycleTest;

const std::vector<std::string> kConnectLines = {
    "IdTCPClient1SocketAllocated Resolving hostname 127.0.6.1.",
    "IdTCPClient1SocketAllocated Connecting to 127.0.6.1.",
    "IdTCPClient1SocketAllocated Connected.",
    "IdTCPClient1Connected",
};
const std::vector<std::string> kDisconnectLines = {
    "IdTCPClient1SocketAllocated Disconnecting.",
    "IdTCPClient1Disconnected",
    "IdTCPClient1SocketAllocated Disconnected.",
};

TEST_F(ControllerConnectionTest, ConnectAndDisconnectByHand) {
    auto& peer = controller("127.0.6.1", waitForClose);
    settings.address = "127.0.6.1";

    connectByHand(client, log, ui, settings.address, settings.controllerPort);
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(ui.label5, UiColour::Green);
    EXPECT_EQ(lines(), kConnectLines);

    // While connected: the address changes for the next connect, nothing else but the label.
    log.clear();
    settings.address = "127.0.6.2";
    connectByHand(client, log, ui, settings.address, settings.controllerPort);
    EXPECT_EQ(client.Host, "127.0.6.2");
    EXPECT_TRUE(client.Connected());
    // Red although Connected() still holds: the label turns on this second call while the first
    // connection stays open, so its colour alone does not tell the connection state.
    EXPECT_EQ(ui.label5, UiColour::Red);
    EXPECT_TRUE(lines().empty());

    disconnectByHand(client, ui);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(ui.label5, UiColour::Red);
    EXPECT_EQ(lines(), kDisconnectLines);
    EXPECT_TRUE(peer.waitForConnections(1));

    log.clear();
    disconnectByHand(client, ui);  // not connected: nothing
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(ui.errors.empty());
}

// Checkbox 3 gates the event lines but not the failure line. With it off, the failure line is the
// whole log; with it on, other lines may come before it, so only the last one is compared.
TEST_F(ControllerConnectionTest, FailedConnectAlwaysLogsErrorConneced) {
    unreachable("127.0.6.3");
    settings.address = "127.0.6.3";
    ui.checkBox3 = false;
    connectByHand(client, log, ui, settings.address, settings.controllerPort);
    EXPECT_EQ(lines(), std::vector<std::string>{"Error conneced"});
    EXPECT_EQ(ui.label5, UiColour::Red);

    log.clear();
    ui.checkBox3 = true;
    connectByHand(client, log, ui, settings.address, settings.controllerPort);
    const auto all = lines();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "Error conneced");
    EXPECT_EQ(std::count(all.begin(), all.end(), "IdTCPClient1Connected"), 0);
    EXPECT_TRUE(ui.errors.empty());
}

TEST_F(ControllerConnectionTest, EventsOnlyColourTheLabelWithoutCheckBox3) {
    controller("127.0.6.4", waitForClose);
    settings.address = "127.0.6.4";
    ui.checkBox3 = false;
    connectByHand(client, log, ui, settings.address, settings.controllerPort);
    EXPECT_EQ(ui.label5, UiColour::Green);
    disconnectByHand(client, ui);
    EXPECT_EQ(ui.label5, UiColour::Red);
    EXPECT_TRUE(lines().empty());
}

// Each of the four texts adds one entry to ui.errors and logs nothing, not even the line of a
// failed connect. parsePort accepts spaces around the number, and 65535 as the highest port.
TEST_F(ControllerConnectionTest, PortFieldThatIsNotAPortGoesToTheErrorMessage) {
    for (const char* text : {"abc", "70000", "-1", ""}) {
        settings.controllerPort = text;
        settings.address = "127.0.6.5";
        connectByHand(client, log, ui, settings.address, settings.controllerPort);
        EXPECT_FALSE(client.Connected());
    }
    EXPECT_EQ(ui.errors.size(), 4u);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(parsePort(" 3999 "), 3999);
    EXPECT_EQ(parsePort("65535"), 65535);
}

TEST_F(ControllerConnectionTest, PeerClosingTurnsTheLabelRed) {
    auto& peer = controller("127.0.6.6", [](Socket) {});  // accepts and closes at once
    settings.address = "127.0.6.6";
    connectByHand(client, log, ui, settings.address, settings.controllerPort);
    ASSERT_TRUE(peer.waitForConnections(1));
    // The label stays green after the peer has closed, until disconnectByHand finds the connection
    // gone. That is why the "Disconnecting." line is missing from the log expected below.
    EXPECT_EQ(ui.label5, UiColour::Green);
    log.clear();
    disconnectByHand(client, ui);  // finds the connection closed: nothing to disconnect
    EXPECT_EQ(ui.label5, UiColour::Red);
    EXPECT_EQ(lines(), (std::vector<std::string>{"IdTCPClient1Disconnected",
                                                 "IdTCPClient1SocketAllocated Disconnected."}));
}

}  // namespace
}  // namespace pelvan::test
