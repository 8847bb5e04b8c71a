// The diagnostic view "Klienci Modbus": who may use the Modbus server, and who does.
#pragma once

#include "modbus/modbus_clients.h"

#include <string>
#include <vector>

namespace pelvan {

// While the server is `active`: the clients file and its rules in force, each with what it
// allows, then the clients connected by address and what each may do. Inactive: that the file is
// read at the next activation. Either way, last, the connections refused since the start.
std::vector<std::string> modbusClientsLines(const ModbusClientsSnapshot& clients, bool active);

}  // namespace pelvan
