#!/usr/bin/env python3
"""Prints the table of scripts/bench.sh from the Google Benchmark JSON files in a folder."""
import json
import os
import platform
import sys

TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
RUN_OPTIONS = {"min_time", "repeats", "iterations", "real_time", "manual_time", "process_time",
               "threads"}


def load(folder, name):
    path = os.path.join(folder, name + ".json")
    if not os.path.exists(path):
        return {}, {}
    with open(path) as f:
        data = json.load(f)
    results = {}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        # With repetitions only the median stands for the benchmark.
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        # The name without the run options ("/min_time:3.000", "/repeats:5", "/real_time", ...).
        parts = b.get("run_name", b["name"]).split("/")
        name_key = "/".join(p for p in parts if p.split(":")[0] not in RUN_OPTIONS)
        results[name_key] = b
    return results, data.get("context", {})


def seconds(b):
    return b["real_time"] * TIME_UNITS[b.get("time_unit", "ns")]


def fmt_time(s):
    if s >= 1e-3:
        return "%.2f ms" % (s * 1e3)
    if s >= 1e-6:
        return "%.2f µs" % (s * 1e6)
    return "%.1f ns" % (s * 1e9)


def fmt_rate(r, unit):
    if r >= 1e6:
        return "%.2f M %s/s" % (r / 1e6, unit)
    if r >= 1e3:
        return "%.1f k %s/s" % (r / 1e3, unit)
    return "%.0f %s/s" % (r, unit)


def main():
    folder = sys.argv[1]
    rows = []  # figure, value, peer, peer value, ratio

    def add(figure, value, peer="", peer_value="", ratio=None):
        if ratio is None:
            shown = ""
        elif ratio < 0.01:
            shown = "%.1e" % ratio
        else:
            shown = "%.2f" % ratio
        rows.append((figure, value, peer, peer_value, shown))

    frame, context = load(folder, "frame")
    latency, _ = load(folder, "latency")
    period = latency.get("BM_FramePeriod")
    work = frame.get("BM_FrameWithoutRendering")
    if work:
        add("Frame work without rendering (solve, meshes, message; 8 trackers + HMD, calibrated)",
            fmt_time(seconds(work)) + " per frame",
            "studio frame period" if period else "",
            fmt_time(seconds(period)) if period else "",
            seconds(work) / seconds(period) if period else None)

    window, _ = load(folder, "window")
    aa1, aa4 = window.get("BM_ViewerFrame/1"), window.get("BM_ViewerFrame/4")
    if aa4 and aa1:
        add("Window frame 1280x720, Xvfb + software GL, anti-aliasing factor 4",
            fmt_time(seconds(aa4)), "same without anti-aliasing", fmt_time(seconds(aa1)),
            seconds(aa4) / seconds(aa1))

    intake, _ = load(folder, "intake")
    sub, bare = intake.get("BM_EightPortSubscribers"), intake.get("BM_EightPortBareRecvfrom")
    if sub and bare:
        s, b = sub["datagrams_per_second"], bare["datagrams_per_second"]
        add("Packet intake, 8 ports at once (subscribers' receive threads)",
            fmt_rate(s, "datagrams"), "bare recvfrom loops, 8 ports", fmt_rate(b, "datagrams"),
            s / b)

    packet = latency.get("BM_PacketToMessage")
    if packet and period:
        add("Tracker packet to the first message showing it (running studio)",
            fmt_time(seconds(packet)), "frame period", fmt_time(seconds(period)),
            seconds(packet) / seconds(period))

    reader, _ = load(folder, "reader")
    imu_read, split = reader.get("BM_ReadImuData"), reader.get("BM_GetlineSplit")
    if imu_read and split:
        a, b = imu_read["items_per_second"], split["items_per_second"]
        add("ReadImuData, 10^6-line file", fmt_rate(a, "lines"), "bare std::getline split",
            fmt_rate(b, "lines"), a / b)

    imu, _ = load(folder, "imu")
    base = imu.get("BM_OrientationFilterUpdate")
    for name, b in imu.items():
        if "items_per_second" in b:
            value = fmt_rate(b["items_per_second"], "samples")
        elif "ns_per_sample" in b:
            value = fmt_rate(1e9 / b["ns_per_sample"], "samples")
        else:
            continue
        ratio = b.get("vs_filter")
        if ratio is None and base and "ns_per_sample" in b:
            ratio = b["ns_per_sample"] / (1e9 / base["items_per_second"])
        label = name.replace("BM_", "")
        if name == "BM_OrientationFilterUpdate":
            add("IMU " + label + " (gradient-descent filter)", value)
        else:
            add("IMU " + label + (" (offline)" if "Offline" in name else " (online)"), value,
                "gradient-descent filter, cost ratio" if ratio is not None else "",
                fmt_rate(base["items_per_second"], "samples") if base else "", ratio)

    viewer, _ = load(folder, "viewer")
    fed, idle = viewer.get("BM_FeedWhileWorkerDraws"), viewer.get("BM_FeedWithoutWorker")
    if fed and idle:
        add("Viewer feeding call while the worker draws (median)", fmt_time(seconds(fed)),
            "same with no worker", fmt_time(seconds(idle)), seconds(fed) / seconds(idle))

    print("Machine: %s, %s CPUs at %s MHz, %s" % (
        platform.platform(), context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?"),
        "Release build (-O3)"))
    print()
    header = ("Figure", "Value", "Peer (same run)", "Peer value", "Ratio")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join(["---"] * len(header)) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
