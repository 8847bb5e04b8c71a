// The bytes of a parameters file (Pelvan.txt), written by the tests and the benchmarks that
// start a gateway in a scratch folder.
#pragma once

#include "files/parameters_file.h"

#include <string>

namespace pelvan::test {

// The seven fields in file order, each line ended by CR LF, line 7 "1" or "0", as the window
// saves them. Set `address` to a loopback address: the default is a plant's controller.
inline std::string parametersText(const Parameters& fields) {
    std::string text;
    for (const std::string& line :
         {fields.controllerPort, fields.firstConnectDelay, fields.activeConnectDelay, fields.readDelay,
          fields.modbusPort, fields.address, std::string(fields.maxRegistersOff ? "1" : "0")})
        text += line + "\r\n";
    return text;
}

}  // namespace pelvan::test
