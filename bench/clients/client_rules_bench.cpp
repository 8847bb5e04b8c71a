// Cost of the clients file's check at each accept: the rules matched against one client's
// address, with 1 000 rules; and a whole accept of a refused client over loopback (connect, the
// check, the close) with 1 rule and with 1 000, none of which admits it.
#include "files/client_rules.h"
#include "modbus/modbus_server.h"
#include "support/scratch_directory.h"
#include "support/test_socket.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace pelvan;

namespace {

constexpr int kRules = 1000;

// Rule i: 10.(i / 256).(i % 256).0/24, every tenth one IPv6 (fd00:i::/64), every third with
// zapis; the file's text of them.
std::string rulesText(int count) {
    std::string text = "# benchmark\n";
    for (int i = 0; i < count; ++i) {
        text += i % 10 == 9 ? "fd00:" + std::to_string(i) + "::/64"
                            : "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0/24";
        text += i % 3 == 0 ? " zapis\n" : "\n";
    }
    return text;
}

ClientRules thousandRules() {
    pelvan::test::ScratchDirectory dir("rules-bench");
    pelvan::test::writeBytes(dir / "PelvanKlienci.txt", rulesText(kRules));
    return readClientRules((dir / "PelvanKlienci.txt").string());
}

// The check of one client's address: `client` decides how far the rules are read.
void accessOf(benchmark::State& state, const char* client) {
    const ClientRules rules = thousandRules();
    const IpAddress address = *parseIpAddress(client);
    for (auto _ : state) benchmark::DoNotOptimize(rules.accessOf(address));
}
BENCHMARK_CAPTURE(accessOf, first_rule_admits, "10.0.0.7");
BENCHMARK_CAPTURE(accessOf, last_ipv4_rule_admits, "10.3.230.7");  // rule 998, read only: all read
BENCHMARK_CAPTURE(accessOf, no_rule_refused, "192.168.5.5");
BENCHMARK_CAPTURE(accessOf, ipv6_no_rule_refused, "2001:db8::5");

// A client of 127.0.0.3 that connects and waits until the server has closed it, refused by
// `state.range(0)` rules of which none admits it: the whole accept as the client sees it.
void refusedAccept(benchmark::State& state) {
    pelvan::test::ScratchDirectory dir("accept-bench");
    pelvan::test::writeBytes(dir / "PelvanKlienci.txt", rulesText(static_cast<int>(state.range(0))));
    auto store = std::make_unique<MeasurementStore>();
    EventLog log;
    ModbusFlags flags;
    ModbusServer server(*store, log, flags);
    server.setClientsFile((dir / "PelvanKlienci.txt").string());
    server.activate("0");  // the first refusal says so on stderr, the others wait a minute
    for (auto _ : state) {
        pelvan::test::RawClient client(server.port(), "127.0.0.1", 0, "127.0.0.3");
        if (!client.waitClosed()) state.SkipWithError("not closed");
    }
}
BENCHMARK(refusedAccept)->ArgName("rules")->Arg(1)->Arg(kRules)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
