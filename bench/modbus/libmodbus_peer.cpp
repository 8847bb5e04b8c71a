// A server on libmodbus, built as its documentation shows for many clients: one select
// loop, modbus_receive and modbus_reply on each ready connection, 2048 registers mapped.
#include "peer_common.h"

#include <modbus.h>

#include <cstdio>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

int main() {
    pelvan::bench::raiseDescriptorLimit();
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    // No coils and no discrete inputs, 2048 holding registers and 2048 input registers.
    modbus_mapping_t* mapping = modbus_mapping_new(0, 0, 2048, 2048);
    if (!ctx || !mapping) return 1;
    const int server = modbus_tcp_listen(ctx, 1024);
    if (server < 0) return 1;
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &size);
    pelvan::bench::announcePort(ntohs(address.sin_port));

    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    fd_set all;
    FD_ZERO(&all);
    FD_SET(server, &all);
    int highest = server;
    for (;;) {
        // select overwrites the set it is given, so it gets a copy. A client accepted during the
        // scan is in the full set but not in this copy, so it is first served after the next
        // select.
        fd_set ready = all;
        if (select(highest + 1, &ready, nullptr, nullptr, nullptr) < 0) return 1;
        for (int fd = 0; fd <= highest; ++fd) {
            if (!FD_ISSET(fd, &ready)) continue;
            if (fd == server) {
                const int client = accept(server, nullptr, nullptr);
                // An fd_set has no room for descriptors from FD_SETSIZE up, and FD_SET on one
                // would write outside it.
                if (client < 0 || client >= FD_SETSIZE) {
                    if (client >= 0) close(client);
                    continue;
                }
                FD_SET(client, &all);
                if (client > highest) highest = client;
                continue;
            }
            // One context serves all the connections, so it must point at this descriptor before
            // both the receive and the reply.
            modbus_set_socket(ctx, fd);
            const int rc = modbus_receive(ctx, query);
            if (rc > 0) {
                modbus_reply(ctx, query, rc, mapping);
            } else if (rc == -1) {
                // -1 stands for a closed connection as well as a receive error. A result of 0
                // means there is nothing to answer, and the connection stays.
                close(fd);
                FD_CLR(fd, &all);
                if (fd == highest) --highest;
            }
        }
    }
}
