#!/usr/bin/env python3
"""Side-by-side runs of the benchmark programs on Vek and the peer Prolog systems.

Every program of bench/programs runs on Vek (`vek FILE -g bench`), on SWI-Prolog, on
GNU Prolog's interpreter and as a gplc executable, interleaved (one run of each system in
turn, repeated), and the table gives the median wall time, the peak memory (the
process's maximum resident set, from one more run under GNU time) and Vek's time divided
by each peer's. The last line
each run prints must be the same on every system, so that a system that did other work
is noticed.

The request table times one CGI request for a page of an image through vek.cgi (process
start to exit, CGI environment set) against a SWI-Prolog CGI script and a gplc
executable that print the same page.

The programs that take a size (SCALED: `bench(N)`) run at N and at 16N, and a second
table gives each system's growth: its time per unit of N at 16N over that at N (1.00 for
a cost linear in N; 16 for a quadratic one) and its peak memory at 16N over that at N.
A run that takes longer than --timeout seconds is stopped and shown as such.

With --baseline BUILD, a second Vek build (another commit, built the same way) runs
interleaved with the others as "vek before" (its vek.cgi as "vek.cgi before", serving
the image of its own build), and the program table gains the column after/before: the
time of the --build Vek divided by the baseline's.

Called by bench/run, which builds Vek and installs the peers first.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# Programs run by the goal `bench`.
PROGRAMS = ["nrev", "tak", "queens", "fib", "deriv", "hello"]
# Programs run by the goal `bench(N)`, at N and at 16N: the idioms whose cost must not
# grow with the iterations done before (generators, last calls, long lists).
SCALED = {"gen_loop": 10000, "gen_nrev": 10000, "tail_count": 625000, "list_sum": 100000, "member_fail": 10000}
GROWTH = 16
NREV_INFERENCES = 496 * 150000  # 496 logical inferences per nrev of 30 elements

# Appended to a program for the peers that need a start directive (gplc, gprolog).
GNU_MAIN = "\n:- initialization((%s, halt)).\n"

# Seconds after which a run is stopped (--timeout); its time shows as "> T".
TIMEOUT = 120.0


def wait_bounded(process):
    """The exit status of the process and whether it was killed at TIMEOUT. The wait
    blocks in waitpid (a wait with a time-out polls, with sleeps of up to 50 ms that would
    round every time up); a timer kills the process's group at TIMEOUT (the process was
    started in a session of its own)."""
    killed = threading.Event()

    def kill():
        killed.set()
        try:
            os.killpg(process.pid, signal.SIGKILL)  # GNU time's child too
        except ProcessLookupError:
            pass

    timer = threading.Timer(TIMEOUT, kill)
    timer.start()
    try:
        code = process.wait()
    finally:
        timer.cancel()
    return code, killed.is_set()


def run_timed(argv, env=None, cwd=None):
    """Wall time (s) from the start of one process to its exit, its exit status and its
    standard output. The process is started directly, so nothing else is timed. A run
    stopped at TIMEOUT takes the time inf and the status None."""
    with open(OUT_PATH, "wb") as out_file:
        start = time.perf_counter()
        code, killed = wait_bounded(subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out_file,
                                                     stderr=subprocess.DEVNULL, env=env, cwd=cwd,
                                                     start_new_session=True))
        elapsed = time.perf_counter() - start
        if killed:
            code, elapsed = None, float("inf")
    with open(OUT_PATH, "rb") as f:
        out = f.read()
    return elapsed, code, out


def peak_memory(argv, env=None, cwd=None):
    """Peak resident set (KB) of one process, from a separate run under GNU time: a child
    of this script would count the script's own memory from before its exec, and the
    time of GNU time's own process start would count in the timed runs."""
    if os.path.exists(RSS_PATH):
        os.remove(RSS_PATH)
    _, killed = wait_bounded(subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", RSS_PATH] + argv,
                                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL, env=env, cwd=cwd,
                                              start_new_session=True))
    if killed:
        return 0  # GNU time, killed, wrote nothing
    with open(RSS_PATH) as f:
        lines = [line for line in f.read().splitlines() if line.strip()]
    return int(lines[-1]) if lines and lines[-1].strip().isdigit() else 0


OUT_PATH = os.path.join(tempfile.gettempdir(), "vek-bench-out-%d" % os.getpid())
RSS_PATH = OUT_PATH + ".rss"


def last_line(out):
    lines = [line.strip() for line in out.decode("latin-1").splitlines() if line.strip()]
    return lines[-1] if lines else ""


def normalise(line):
    # Vek writes a blank after each comma of a list or structure; the peers do not.
    return line.replace(", ", ",")


def median(values):
    return statistics.median(values) if values else float("nan")


def fmt_time(seconds):
    if seconds == float("inf"):
        return "> %g s" % TIMEOUT
    return "%.3f s" % seconds if seconds >= 0.1 else "%.1f ms" % (seconds * 1000)


def fmt_mem(kb):
    return "%.1f MB" % (kb / 1024) if kb else "-"


def fmt_ratio(value, digits=2):
    return "-" if value != value or value in (float("inf"), 0.0) else "%.*f" % (digits, value)


def work_items(only):
    """(row label, program, goal) of every run of the program table, in order."""
    items = [(name, name, "bench") for name in PROGRAMS]
    for name, size in SCALED.items():
        for n in (size, GROWTH * size):
            items.append(("%s %s" % (name, "{:,}".format(n)), name, "bench(%d)" % n))
    return [item for item in items if not only or item[1] in only]


# The Vek builds: the one measured and the optional baseline.
VEKS = ("vek", "vek before")


def prepare_programs(root, work, systems, items):
    """Per system and row label: the command line to run. Builds gplc executables."""
    commands = {}
    for label, name, goal in items:
        source = os.path.join(root, "bench", "programs", name + ".pl")
        stem = label.replace(" ", "_").replace(",", "")
        gnu_source = os.path.join(work, stem + "_gnu.pl")
        with open(source) as f, open(gnu_source, "w") as g:
            g.write(f.read() + GNU_MAIN % goal)
        for vek in VEKS:
            if vek in systems:
                commands[(vek, label)] = [systems[vek], source, "-g", goal]
        if "swi" in systems:
            commands[("swi", label)] = [systems["swi"], "-q", "-g", goal, "-t", "halt", source]
        if "gprolog" in systems:
            commands[("gprolog", label)] = [systems["gprolog"], "--consult-file", gnu_source]
        if "gplc" in systems:
            exe = os.path.join(work, stem + "_gplc")
            subprocess.run([systems["gplc"], "--no-top-level", "-o", exe, gnu_source], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            commands[("gplc", label)] = [exe]
    return commands


def program_table(commands, systems, runs, items):
    order = [s for s in VEKS + ("swi", "gprolog", "gplc") if s in systems]
    rows = {}
    for label, _, _ in items:
        times = {s: [] for s in order}
        mems = {s: [] for s in order}
        outputs = {}
        for system in order:
            mems[system].append(peak_memory(commands[(system, label)]))
        for _ in range(runs):
            for system in order:
                # A system that ran out of time once is not run again at that row.
                if times[system] and times[system][-1] == float("inf"):
                    continue
                elapsed, code, out = run_timed(commands[(system, label)])
                if code is None:
                    print("warning: %s %s stopped after %g s" % (system, label, TIMEOUT), file=sys.stderr)
                elif code != 0:
                    print("warning: %s %s exited with %d" % (system, label, code), file=sys.stderr)
                times[system].append(elapsed)
                if code is not None:
                    outputs[system] = normalise(last_line(out))
        for system in order:
            if system in outputs and outputs[system] != outputs.get("vek"):
                print("warning: %s %s printed %r, vek printed %r" % (system, label, outputs[system][:60],
                                                                      outputs.get("vek", "")[:60]), file=sys.stderr)
        rows[label] = ({s: median(times[s]) for s in order}, {s: median(mems[s]) for s in order})

    # Vek's time over the baseline's, then over each peer's.
    against = [s for s in order if s != "vek"]
    ratio_names = ["after/before" if s == "vek before" else "vek/%s" % s for s in against]
    header = "| work | " + " | ".join(order) + " | " + " | ".join(ratio_names) + " |"
    print(header)
    print("|" + "---|" * (1 + len(order) + len(against)))
    for label, _, _ in items:
        t, m = rows[label]
        cells = ["%s, %s" % (fmt_time(t[s]), fmt_mem(m[s])) for s in order]
        # The baseline's ratio is the small difference looked for: one more digit.
        ratios = [fmt_ratio(t["vek"] / t[s] if t[s] > 0 else float("nan"), 3 if s in VEKS else 2) for s in against]
        print("| %s | %s | %s |" % (label, " | ".join(cells), " | ".join(ratios)))
        if label == "nrev":
            lips = ["%s %.1f M" % (s, NREV_INFERENCES / t[s] / 1e6) for s in order]
            print("| nrev LIPS | " + ", ".join(lips) + " |" + " |" * (len(order) + len(against) - 1))

    # Growth from N to 16N: time per unit of N, and peak memory.
    scaled = [name for name in SCALED if any(item[1] == name for item in items)]
    if not scaled:
        return
    print()
    print("Growth from N to %dN: time per unit of N at %dN over that at N; peak memory at %dN over that at N."
          % (GROWTH, GROWTH, GROWTH))
    print()
    print("| program, N | " + " | ".join(order) + " |")
    print("|" + "---|" * (1 + len(order)))
    for name in scaled:
        small = "%s %s" % (name, "{:,}".format(SCALED[name]))
        large = "%s %s" % (name, "{:,}".format(GROWTH * SCALED[name]))
        (t1, m1), (t16, m16) = rows[small], rows[large]
        cells = []
        for s in order:
            if t1[s] == float("inf"):
                per_unit = "-"
            elif t16[s] == float("inf"):  # stopped at the time-out: at least this
                per_unit = "> %.2f" % (TIMEOUT / (GROWTH * t1[s]))
            else:
                per_unit = fmt_ratio(t16[s] / (GROWTH * t1[s]))
            memory = fmt_ratio(m16[s] / m1[s] if m1[s] and m16[s] else float("nan"))
            cells.append("time %s, memory %s" % (per_unit, memory))
        print("| %s, %s | %s |" % (name, "{:,}".format(SCALED[name]), " | ".join(cells)))


SWI_CGI = """\
:- initialization(main, main).
main :- format("Content-type: text/html~n~n"), page(P), write(P), nl.
page('%s').
"""

GPLC_CGI = """\
:- initialization(main).
main :- write('Content-type: text/html'), nl, nl, page(P), write(P), nl.
page('%s').
"""


def cgi_site(build, site, image):
    """A serving directory for one Vek build: its vek.cgi, the image, the query compiler."""
    os.makedirs(os.path.join(site, "Cap"), exist_ok=True)
    shutil.copy(os.path.join(build, "bin", "vek.cgi"), site)
    shutil.copy(os.path.join(build, "examples", image), site)
    query_cap = os.path.join(build, "examples", "Cap", "Query2Prolog.Cap")
    if os.path.exists(query_cap):
        shutil.copy(query_cap, os.path.join(site, "Cap"))
    return os.path.join(site, "vek.cgi")


def request_table(root, builds, work, systems, runs, image, query):
    """One CGI request for a page of the image: vek.cgi against peers printing that page.
    builds: (name, build folder) of each Vek, the measured one first; each serves the
    image of its own build from a directory of its own."""
    site = os.path.join(work, "site")
    env = dict(os.environ)
    env.update({"REQUEST_METHOD": "GET", "QUERY_STRING": query, "PATH_INFO": "/vek",
                "SCRIPT_NAME": "/cgi-bin/vek.cgi", "SERVER_PROTOCOL": "HTTP/1.0", "GATEWAY_INTERFACE": "CGI/1.1"})
    # Per row: the command line and the directory it runs in.
    commands = {}
    for index, (key, build) in enumerate(builds):
        vek_site = site if index == 0 else os.path.join(work, "site-%d" % index)
        commands[key] = ([cgi_site(build, vek_site, image)], vek_site)
    first = builds[0][0]
    _, code, out = run_timed(commands[first][0], env=env, cwd=commands[first][1])
    text = out.decode("latin-1")
    body = text.split("\r\n\r\n", 1)[-1].split("\n\n", 1)[-1].strip()
    if code != 0 or not body:
        print("warning: vek.cgi answered %d with %r" % (code, text[:200]), file=sys.stderr)
    quoted = body.replace("\\", "\\\\").replace("'", "\\'").replace("\r", "").replace("\n", "\\n")

    if "swi" in systems:
        script = os.path.join(site, "page_swi.pl")
        with open(script, "w") as f:
            f.write(SWI_CGI % quoted)
        commands["swi script"] = ([systems["swi"], script], site)
    if "gplc" in systems:
        source = os.path.join(work, "page_gplc.pl")
        with open(source, "w") as f:
            f.write(GPLC_CGI % quoted)
        exe = os.path.join(site, "page_gplc")
        subprocess.run([systems["gplc"], "--no-top-level", "-o", exe, source], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        commands["gplc"] = ([exe], site)

    times = {k: [] for k in commands}
    mems = {k: [peak_memory(argv, env=env, cwd=cwd)] for k, (argv, cwd) in commands.items()}
    for _ in range(runs):
        for key, (argv, cwd) in commands.items():
            elapsed, code, out = run_timed(argv, env=env, cwd=cwd)
            if key != first and body.replace("\r", "") not in out.decode("latin-1").replace("\r", ""):
                print("warning: %s did not print the page: %r" % (key, out[:300]), file=sys.stderr)
            times[key].append(elapsed)
    print()
    print("Request: %s?%s (page of %d bytes)" % (image, query, len(body)))
    print()
    print("| system | median time | peak memory | vek.cgi / system |")
    print("|---|---|---|---|")
    vek_time = median(times[first])
    baselines = [key for key, _ in builds[1:]]
    for key in commands:
        t = median(times[key])
        ratio = ("%.3f" if key in baselines else "%.2f") % (vek_time / t)
        print("| %s | %s | %s | %s |" % (key, fmt_time(t), fmt_mem(median(mems[key])), ratio))


def main():
    global TIMEOUT
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="Vek build folder (Release)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", nargs="*", help="program names to run (default: all)")
    parser.add_argument("--no-request", action="store_true", help="skip the request table")
    parser.add_argument("--no-programs", action="store_true", help="skip the program table")
    parser.add_argument("--timeout", type=float, default=TIMEOUT,
                        help="seconds after which a run is stopped (default %(default)s)")
    parser.add_argument("--baseline", metavar="BUILD",
                        help="a second Vek build folder (Release), run interleaved as \"vek before\"")
    args = parser.parse_args()
    TIMEOUT = args.timeout

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    systems = {"vek": os.path.join(args.build, "bin", "vek")}
    if args.baseline:
        systems["vek before"] = os.path.join(args.baseline, "bin", "vek")
        for program in ("vek", "vek.cgi"):
            if not os.access(os.path.join(args.baseline, "bin", program), os.X_OK):
                parser.error("--baseline %s: no bin/%s there (build it as bench/run does)" % (args.baseline, program))
    for key, exe in (("swi", "swipl"), ("gprolog", "gprolog"), ("gplc", "gplc")):
        found = shutil.which(exe)
        if found:
            systems[key] = found
        else:
            print("note: %s not found; its column is left out" % exe, file=sys.stderr)

    with open("/proc/cpuinfo") as f:
        model = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), "?")
    print("Machine: %s, %d cores; %s; runs: %d, medians" % (model, os.cpu_count() or 0,
                                                           time.strftime("%Y-%m-%d %H:%M"), args.runs))
    for key in ("swi", "gprolog"):
        if key in systems:
            done = subprocess.run([systems[key], "--version"], capture_output=True, text=True)
            version = (done.stdout + done.stderr).strip()
            print("%s: %s" % (key, version.splitlines()[0] if version else "?"))
    if args.baseline:
        print("vek: %s; vek before: %s" % (args.build, args.baseline))
    print()

    with tempfile.TemporaryDirectory(prefix="vek-bench-") as work:
        if not args.no_programs:
            items = work_items(args.only)
            commands = prepare_programs(root, work, systems, items)
            program_table(commands, systems, args.runs, items)
        if not args.no_request:
            image = "catalog.VekRun"
            query = "capFile=catalog.VekRun&entryID=books"
            if not os.path.exists(os.path.join(args.build, "examples", image)):
                image, query = "greeting.VekRun", "capFile=greeting.VekRun&entryID=fr"
            builds = [("vek.cgi", args.build)]
            if args.baseline:
                builds.append(("vek.cgi before", args.baseline))
            request_table(root, builds, work, systems, args.runs, image, query)
    for path in (OUT_PATH, RSS_PATH):
        if os.path.exists(path):
            os.remove(path)


if __name__ == "__main__":
    main()
