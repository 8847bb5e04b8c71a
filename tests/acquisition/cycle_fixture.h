// A cycle wired to a fake window and to scripted loopback controllers that share one port, as
// all controllers of an address list do, each on its own 127.0.x.y address. Every test runs in
// a fresh working directory, where the cycle looks for its slave configuration file and keeps
// its address list file. The settings start with a first-connection delay of 1000 ms.
#pragma once

#include "acquisition/acquisition_cycle.h"
#include "files/address_list.h"
#include "acquisition/controller_connection.h"
#include "support/controller_scripts.h"
#include "base/event_log.h"
#include "fake_cycle_ui.h"
#include "support/loopback_peer.h"
#include "store/measurement.h"
#include "files/parameters_file.h"
#include "support/scratch_directory.h"
#include "net/tcp_client.h"
#include "base/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace pelvan::test {

class CycleTest : public testing::Test {
public:
    CycleTest() {
        settings.firstConnectDelay = "1000";
        attachClientEvents(client, log, ui);
        cycle.connect = [this](TcpClient& turnClient) {
            noteConnect(turnClient);
            turnClient.Connect();
        };
    }

    // What a turn's client was given when it connected; turns connect on threads of their own.
    struct Connect {
        std::string host;
        uint16_t port = 0;
        int connectTimeout = 0;
        int readTimeout = 0;
    };
    void noteConnect(const TcpClient& turnClient) {
        std::lock_guard lock(connectsMutex_);
        connects_.push_back(
            {turnClient.Host, turnClient.Port, turnClient.ConnectTimeout, turnClient.ReadTimeout});
    }
    std::vector<Connect> connects() const {
        std::lock_guard lock(connectsMutex_);
        return connects_;
    }
    // The connect time-outs given to `address`, in order.
    std::vector<int> connectTimeoutsOf(const std::string& address) const {
        std::vector<int> timeouts;
        for (const Connect& c : connects())
            if (c.host == address) timeouts.push_back(c.connectTimeout);
        return timeouts;
    }

    // A controller at `address` on the list's port (chosen by the first one made).
    LoopbackPeer& controller(const std::string& address, LoopbackPeer::Script script) {
        peers.push_back(std::make_unique<LoopbackPeer>(address, std::move(script), port));
        usePort(peers.back()->port());
        return *peers.back();
    }
    // An address on the list's port at which nothing listens.
    void unreachable(const std::string& address) {
        refusers.push_back(std::make_unique<RefusingAddress>(address, port));
        usePort(refusers.back()->port());
    }
    // The address list file's lines, loaded as the list in use.
    void useList(const std::vector<std::string>& list) {
        writeListFile(list);
        addresses.loadAtStart();
    }
    void writeListFile(const std::vector<std::string>& lines) {
        listFile = lines;
        writeTextLines(listPath(), lines);
    }
    void removeListFile() { std::filesystem::remove(listPath()); }
    std::string listPath() const { return (directory.path() / "PelvanIPall.txt").string(); }

    std::vector<std::string> lines() const { return log.snapshot(); }
    size_t count(const std::string& line) const {
        const auto all = lines();
        return std::count(all.begin(), all.end(), line);
    }
    bool has(const std::string& line) const { return count(line) > 0; }
    int16_t reg(int slave, int channel = 0) const {
        return store->readUnit(slave).cells[static_cast<size_t>(channel)];
    }
    // The connect time-out that the next turn at `address` uses.
    ConnectDelay nextDelay(const std::string& address) const {
        return cycle.controllers().at(address).nextDelay;
    }

    static bool isTimeStamp(const std::string& line) {
        static const std::regex form(R"(\d\d:\d\d:\d\d\.\d\d\d)");
        return std::regex_match(line, form);
    }

    ScratchDirectory directory{"acq"};
    CurrentDirectory inDirectory{directory.path()};
    uint16_t port = 0;
    std::vector<std::unique_ptr<LoopbackPeer>> peers;        // outlive the client, which
    std::vector<std::unique_ptr<RefusingAddress>> refusers;  // closes its connection first
    std::unique_ptr<MeasurementStore> store = std::make_unique<MeasurementStore>();
    EventLog log;
    FakeUi ui;
    Parameters settings;
    AddressList addresses{listPath(), (directory.path() / "adresListIPall.txt").string()};
    std::vector<std::string> listFile;  // what the address list file holds
    TcpClient client;                   // the manual one ("Połącz.", "Rozłącz.")
    AcquisitionCycle cycle{*store, log, addresses, settings, ui};

private:
    mutable std::mutex connectsMutex_;
    std::vector<Connect> connects_;

    void usePort(uint16_t chosen) {
        port = chosen;
        settings.controllerPort = std::to_string(port);
    }
};

}  // namespace pelvan::test
