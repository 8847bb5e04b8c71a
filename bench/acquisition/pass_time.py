"""How long a pass over the address list takes: one run, in the gateway's network namespace.

The simulator runs COUNT healthy controllers from ADDRESS on (its command prefixed by SIM_PREFIX,
e.g. `ip netns exec NAMESPACE`); the gateway, headless with the default delays, polls them. A
client reads the gateway's block 8192..8199 every 100 ms and takes, for each pass after the
first, the pass's duration (8195, tenths of a second) and the controllers that answered in it
(8197). It stops after PASSES such passes or SECONDS.

    python3 pass_time.py PELVAN ADDRESS COUNT PASSES SECONDS

Prints: median_pass_seconds median_answered passes_measured."""

import os
import shlex
import sys
import time

import plant


def main():
    pelvan, address, count, passes, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
    base = address.rsplit(".", 1)
    addresses = ["%s.%d" % (base[0], int(base[1]) + i) for i in range(count)]
    work = plant.scratch()
    sim = gateway = client = None
    try:
        sim = plant.Simulator(work, "[controller]\naddress = %s\nport = 0\ncount = %d\nslaves = 1\n" % (address, count),
                              prefix=shlex.split(os.environ.get("SIM_PREFIX", "")))
        gateway = plant.Gateway(pelvan, work, addresses, sim.port)
        client = gateway.client()
        durations, answered, seen = [], [], None
        deadline = time.monotonic() + seconds
        while len(durations) < passes and time.monotonic() < deadline:
            block = client.read(0, 8192, 8)
            done = block[2] & 0xFFFF
            if done != seen:
                if seen is not None and done >= 2:  # the first pass finds the plant
                    durations.append((block[3] & 0xFFFF) / 10)
                    answered.append(block[5])
                seen = done
            time.sleep(0.1)
        if not durations:
            print("pass_time: no pass ended within %g s after the first" % seconds, file=sys.stderr)
            print("nan nan 0")
            return
        print("%.1f %g %d" % (plant.median(durations), plant.median(answered), len(durations)))
    finally:
        plant.finish(work, client, gateway, sim)


if __name__ == "__main__":
    main()
