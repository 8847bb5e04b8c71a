// Our Modbus server as the gateway runs it, dumps off, on a port the system chooses.
#include "base/event_log.h"
#include "store/measurement.h"
#include "modbus/modbus_server.h"
#include "peer_common.h"

#include <csignal>
#include <memory>

int main() {
    pelvan::bench::raiseDescriptorLimit();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the server thread inherits the mask

    auto store = std::make_unique<pelvan::MeasurementStore>();
    pelvan::EventLog log;
    pelvan::ModbusFlags flags;
    pelvan::ModbusServer server(*store, log, flags);
    server.activate("0");
    pelvan::bench::announcePort(server.port());

    int signal = 0;
    sigwait(&stop, &signal);
    server.deactivate();
    return 0;
}
