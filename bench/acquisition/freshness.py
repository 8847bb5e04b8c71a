"""How old the healthy controllers' values are when a SCADA client reads them: one run.

The gateway polls CONTROLLERS simulated controllers, SILENT of them silent (they accept the
connection and never answer), spread over the list; each healthy controller reports one slave.
A client reads registers 0..15 of every healthy slave at 10 Hz for SECONDS. The simulator
drifts every channel on a sine (period 120 s, channel k 0.4 k rad out of step), so the 16
channels of one reading give the moment the simulator answered (least squares of the phase,
to a few ms); the age of a sample is its arrival minus that moment, on the steady clock the
simulator and this script share (ages up to 60 s, half the period). The gateway's own age
register (4097) counts whole seconds, too coarse for a bound of 1 s.

    python3 freshness.py PELVAN CONTROLLERS SILENT SECONDS

Prints: p50 p99 max (seconds) samples min."""

import math
import sys
import time

import plant

PERIOD = 120.0
MEAN = 220.0
AMPLITUDE = 200.0
PHASE = 0.4


def config(controllers, silent):
    healthy = controllers - silent
    text = ("[controller]\naddress = 127.61.0.1\nport = 0\ncount = %d\nslaves = 1\ntype = v\n"
            "temperature = %g\ndrift-amplitude = %g\ndrift-period = %g\n"
            % (healthy, MEAN, AMPLITUDE, PERIOD))
    if silent:
        text += ("[controller]\naddress = 127.61.1.1\nport = 0\ncount = %d\nfirst-slave = 64\n"
                 "slaves = 1\nsilent = yes\n" % silent)
    return text


def list_order(controllers, silent):
    """Addresses in list order: the silent ones spread among the healthy ones."""
    order, h, s = [], 0, 0
    for i in range(controllers):
        if silent and (i + 1) * silent // controllers > i * silent // controllers:
            order.append("127.61.1.%d" % (1 + s))
            s += 1
        else:
            order.append("127.61.0.%d" % (1 + h))
            h += 1
    return order


def reading_time(channels, now):
    """The simulator's time of the reading whose channels (tenths) these are: the latest time
    not after `now` (plus a little) whose drift gives them."""
    a = b = c = p = q = 0.0
    for k, tenths in enumerate(channels):
        x = (tenths / 10.0 - MEAN) / AMPLITUDE
        cos, sin = math.cos(PHASE * k), math.sin(PHASE * k)
        a += cos * cos
        b += cos * sin
        c += sin * sin
        p += x * cos
        q += x * sin
    det = a * c - b * b
    sin_theta = (p * c - q * b) / det
    cos_theta = (a * q - b * p) / det
    t = (math.atan2(sin_theta, cos_theta) / (2 * math.pi) % 1.0) * PERIOD
    return t + math.floor((now + 0.05 - t) / PERIOD) * PERIOD


def main():
    pelvan, controllers, silent, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    work = plant.scratch()
    sim = gateway = client = None
    try:
        sim = plant.Simulator(work, config(controllers, silent))
        gateway = plant.Gateway(pelvan, work, list_order(controllers, silent), sim.port)
        client = gateway.client()
        units = range(controllers - silent)
        # Sampling starts once every healthy slave has a value.
        deadline = time.monotonic() + 120
        while any(-1000 in client.read(u, 0, 16) for u in units):
            if time.monotonic() > deadline:
                raise RuntimeError("the healthy slaves never all had values")
            time.sleep(0.1)
        ages, missing = [], 0
        start = time.monotonic()
        tick = start
        while tick - start < seconds:
            for u in units:
                channels = client.read(u, 0, 16)
                now = time.monotonic() - sim.started
                if -1000 in channels:
                    missing += 1
                else:
                    ages.append(now - reading_time(channels, now))
            tick += 0.1
            time.sleep(max(0.0, tick - time.monotonic()))
        if missing:
            print("freshness: %d samples without a value" % missing, file=sys.stderr)
        print("%.3f %.3f %.3f %d %.3f" % (plant.percentile(ages, 50), plant.percentile(ages, 99), max(ages),
                                          len(ages), min(ages)))
    finally:
        plant.finish(work, client, gateway, sim)


if __name__ == "__main__":
    main()
