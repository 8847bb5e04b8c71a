"""A gateway polling a simulated plant, for the polling benchmarks: the controller simulator, the
gateway headless in a scratch directory with the default delays, and a plain Modbus TCP client.
Loopback addresses only."""

import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))]


def median(values):
    return statistics.median(values)


class Simulator:
    """controller-sim with a configuration text; `started` is the steady clock (time.monotonic,
    the simulator's own clock) of its ready line: its drift's time 0 lies a few ms before."""

    def __init__(self, work, config, prefix=()):
        sim = os.environ.get("SIM", os.path.join(ROOT, "build", "controller-sim"))
        path = os.path.join(work, "plant.ini")
        with open(path, "w") as f:
            f.write(config)
        self.log = open(os.path.join(work, "sim.log"), "w")
        self.process = subprocess.Popen([*prefix, sim, "--config", path], stdout=subprocess.PIPE,
                                        stderr=self.log, text=True)
        self.port = None
        for line in self.process.stdout:
            if line.startswith("listening ") and self.port is None:
                self.port = int(line.split()[1].rsplit(":", 1)[1])
            elif line.strip() == "ready":
                self.started = time.monotonic()
                break
        else:
            raise RuntimeError("the simulator did not start (see %s)" % self.log.name)

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.log.close()


class Gateway:
    """The gateway headless in a scratch directory `work`, polling `addresses` (in list order)
    at `controller_port` with the default delays (FIRST_CONNECT_MS replaces the first-connection
    delay, 100 ms), serving Modbus on a free port."""

    def __init__(self, pelvan, work, addresses, controller_port, prefix=()):
        self.port = free_port()
        with open(os.path.join(work, "adresListIPall.txt"), "w") as f:
            f.write("".join(a + "\r\n" for a in addresses))
        with open(os.path.join(work, "Pelvan.txt"), "w") as f:
            f.write("%d\r\n%s\r\n2000\r\n5000\r\n%d\r\n127.0.0.2\r\n0\r\n"
                    % (controller_port, os.environ.get("FIRST_CONNECT_MS", "100"), self.port))
        open(os.path.join(work, "ConfigModBusSlave.txt"), "w").close()  # no calibration
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        self.log = open(os.path.join(work, "gateway.log"), "w")
        self.process = subprocess.Popen([*prefix, os.path.realpath(pelvan)], cwd=work, env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT)

    def client(self, seconds=30):
        """A Modbus client once the auto-start has activated the server (about 4.5 s); its
        connection starts the polling."""
        deadline = time.monotonic() + seconds
        while True:
            try:
                return ModbusClient("127.0.0.1", self.port)
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError("the gateway's Modbus server never answered")
                time.sleep(0.1)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


class ModbusClient:
    def __init__(self, host, port):
        self.socket = socket.create_connection((host, port), timeout=5)
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.transaction = 0

    def read(self, unit, register, count):
        """Function 3: `count` signed registers from `register` (numbered from 0)."""
        self.transaction = (self.transaction + 1) & 0xFFFF
        self.socket.sendall(struct.pack(">HHHBBHH", self.transaction, 0, 6, unit, 3, register, count))
        answer = self._exactly(9)
        if answer[7] != 3:
            raise RuntimeError("exception %d reading unit %d register %d" % (answer[8], unit, register))
        return list(struct.unpack(">%dh" % count, self._exactly(answer[8])))

    def _exactly(self, n):
        data = b""
        while len(data) < n:
            chunk = self.socket.recv(n - len(data))
            if not chunk:
                raise RuntimeError("the gateway closed the Modbus connection")
            data += chunk
        return data

    def stop(self):
        self.socket.close()


def scratch():
    return tempfile.mkdtemp(prefix="pelvan-bench-")


def finish(work, *parts):
    """Stops the parts that started, in the order given, and removes the scratch directory
    (kept with BENCH_KEEP set)."""
    for part in parts:
        if part:
            part.stop()
    if os.environ.get("BENCH_KEEP"):
        print("kept", work, file=sys.stderr)
    else:
        shutil.rmtree(work, ignore_errors=True)
