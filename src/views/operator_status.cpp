/*
 * Turns a snapshot of the gateway's state into the Polish text that an operator reads. statusLine
 * joins the server's sentence to the polling's sentence and adds the kept settings; controllerLine
 * does the same job for one controller. The sentences come from chains of early returns, so the
 * order of the tests decides which state is reported when several flags are set. Nothing is stored
 * between calls: the text depends on the arguments and on how the helpers format times and values.
 */
#include "views/operator_status.h"

#include "base/local_time.h"
#include "views/live_tables.h"

#include <algorithm>
#include <cstdio>

namespace pelvan {

namespace {

constexpr int kTenthOfASecondMs = 100;
constexpr size_t kHhMmSsLength = 8;

// A running server hides a planned start, and a planned start hides a port being retried, so at
// most one of the three is reported.
std::string serverPart(const GatewayStatus& status) {
    if (status.serverActive)
        return "Serwer Modbus: port " + std::to_string(status.serverPort) +
               ", klienci: " + std::to_string(status.clients) + ".";
    if (status.serverStartsAt) {
        const std::string hhmmss = formatTimeOfDay(*status.serverStartsAt).substr(0, kHhMmSsLength);
        return "Serwer Modbus: start o " + hhmmss + ".";
    }
    if (!status.retriedPort.empty())
        return "Serwer Modbus: port " + status.retriedPort + " niedostępny, próbuję ponownie.";
    return "Serwer Modbus: nieaktywny.";
}

// The addresses of the turns in progress: the first kNamedTurns, then how many more.
std::string turnsText(const std::vector<std::string>& addresses) {
    std::string text;
    for (size_t i = 0; i < std::min(addresses.size(), kNamedTurns); ++i)
        text += (i ? ", " : "") + addresses[i];
    // With six addresses and kNamedTurns at 4, the text is four addresses and then " i 2 innych".
    if (addresses.size() > kNamedTurns)
        text += " i " + std::to_string(addresses.size() - kNamedTurns) + " innych";
    return text;
}

// Closing is tested before stopping, so a window closed after STOP reads as closing. Both count
// only while polling is set; without it they are ignored and the waiting states below decide.
std::string pollingPart(const GatewayStatus& status) {
    const std::vector<std::string>& turns = status.turnAddresses;
    if (status.polling && status.closing) {
        if (turns.empty()) return "Zamykanie: kończę turę.";
        if (turns.size() == 1) return "Zamykanie: kończę turę sterownika " + turns.front() + ".";
        return "Zamykanie: kończę tury sterowników " + turnsText(turns) + ".";
    }
    if (status.polling && status.stopping) {
        // Rounded up to whole seconds so that the promised bound is not too short: 5001 ms gives 6
        // s, 5000 ms gives 5 s.
        const std::string bound = "(najwyżej " + std::to_string((status.turnBoundMs + 999) / 1000) + " s).";
        if (turns.empty()) return "Zatrzymywanie: czekam na koniec tury " + bound;
        return "Zatrzymywanie: czekam na " + turnsText(turns) + " " + bound;
    }
    if (status.polling) {
        const std::string inProgress = turns.empty() ? "" : " W toku: " + turnsText(turns) + ".";
        const PassSummary& pass = status.lastPass;
        // Before the first pass has ended there are no counts to show, so this return keeps "0 z
        // 0" off the line.
        if (pass.passes == 0) return "Odpytywanie: pierwszy przebieg." + inProgress;
        // The total is the controllers that answered or failed in the last pass. The singular noun
        // below fits a total of 1 only.
        const int listed = pass.answered + pass.failed;
        return "Odpytywanie: przebieg " + std::to_string(pass.passes) + " (" + durationText(pass.lastPassMs) +
               "), odpowiada " + std::to_string(pass.answered) + " z " + std::to_string(listed) +
               (listed == 1 ? " sterownika." : " sterowników.") + inProgress;
    }
    // Must precede the waiting test, or a client already seen would still be shown as awaited.
    if (status.clientSeen) return "Odpytywanie: start za chwilę.";
    if (status.waitingForClient) {
        if (status.checks == 0) return "Czekam na klienta Modbus.";
        // The cap keeps the count from passing its total, such as "7 z 6".
        return "Czekam na klienta Modbus: sprawdzenie " +
               std::to_string(std::min(status.checks, status.checksInAll)) + " z " +
               std::to_string(status.checksInAll) + ".";
    }
    if (status.waitingInServiceMode)
        return "Odpytywanie zacznie się samo, gdy połączy się klient Modbus (chyba że zmienisz coś w oknie).";
    return "Odpytywanie zatrzymane.";
}

std::string orNone(const std::string& text) { return text.empty() ? "brak" : text; }

// Which connect time-out the next turn uses and, while the address does not answer, when it
// is tried with the active one at the latest.
std::string nextDelayPart(const ControllerStatus& status) {
    // With the active delay already next, a longRetryAt has nothing to add and is not shown.
    if (status.nextDelay == ConnectDelay::Active) return "następna tura z opóźnieniem aktywnego łączenia";
    std::string text = "następna tura z opóźnieniem pierwszego łączenia";
    if (status.longRetryAt) {
        text += ", z opóźnieniem aktywnego łączenia najpóźniej o " +
                formatTimeOfDay(*status.longRetryAt).substr(0, kHhMmSsLength);
    }
    return text;
}

}  // namespace

// Below a tenth of a second, which would read "0,0 s", in milliseconds.
std::string durationText(int ms) {
    if (ms < kTenthOfASecondMs) return std::to_string(ms) + " ms";
    char text[32];
    // Integer division cuts off and does not round: 1999 ms reads "1,9 s" and 850 ms "0,8 s". The
    // comma is written here, whatever the locale.
    std::snprintf(text, sizeof text, "%d,%d s", ms / 1000, (ms % 1000) / kTenthOfASecondMs);
    return text;
}

std::string slaveListText(const std::bitset<kSlaveCount>& slaves) {
    std::string text;
    // The header has no increment: an unset slave advances s by one, a run moves it past its end.
    for (int s = 0; s < kSlaveCount;) {
        if (!slaves.test(static_cast<size_t>(s))) {
            ++s;
            continue;
        }
        int last = s;
        while (last + 1 < kSlaveCount && slaves.test(static_cast<size_t>(last + 1))) ++last;
        if (!text.empty()) text += ", ";
        text += std::to_string(s);
        // Slaves 0 to 7 and 9 give "0-7, 9"; a pair such as 3 and 4 stays "3, 4", since a dash
        // would suggest more between them.
        if (last - s >= 2)
            text += "-" + std::to_string(last);
        else if (last > s)
            text += ", " + std::to_string(last);
        s = last + 1;
    }
    return text.empty() ? "brak" : text;
}

std::string statusLine(const GatewayStatus& status) {
    std::string line = serverPart(status) + " " + pollingPart(status);
    // Added whatever the polling state is, so the list must be empty when no setting is being
    // kept.
    for (const std::string& kept : status.keptSettings) line += " " + kept;
    return line;
}

std::string controllerLine(const std::string& address, const ControllerStatus* status) {
    // The null test comes first because everything after this return dereferences status. A first
    // turn still running is reported here too.
    if (!status || status->lastTurn == TurnOutcome::NeverPolled)
        return address + ": jeszcze nie odpytany" +
               (status && status->turnInProgress ? "; tura w toku." : ".");
    const bool answered = status->lastTurn == TurnOutcome::Answered;
    return address + ": " + (answered ? "odpowiada" : "błąd") +
           (status->turnInProgress ? "; tura w toku" : "") + "; ostatnia dobra odpowiedź " +
           (status->lastGoodReply ? formatTimeOfDay(*status->lastGoodReply) : "brak") + "; tura " +
           std::to_string(status->lastTurnMs) + " ms; slave'y: " + slaveListText(status->headerSlaves) +
           "; ostatni błąd: " + orNone(failureText(status->lastFailure)) +
           "; tury od startu: " + std::to_string(status->answeredTurns) + " udanych, " +
           std::to_string(status->failedTurns) + " z błędem; " + nextDelayPart(*status) + ".";
}

}  // namespace pelvan
