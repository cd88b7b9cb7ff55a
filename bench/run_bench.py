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

Called by bench/run, which builds Vek and installs the peers first.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PROGRAMS = ["nrev", "tak", "queens", "fib", "deriv", "hello"]
NREV_INFERENCES = 496 * 150000  # 496 logical inferences per nrev of 30 elements

# Appended to a program for the peers that need a start directive (gplc, gprolog).
GNU_MAIN = "\n:- initialization((bench, halt)).\n"


def run_timed(argv, env=None, cwd=None):
    """Wall time (s) from the start of one process to its exit, its exit status and its
    standard output. The process is started directly, so nothing else is timed."""
    with open(OUT_PATH, "wb") as out_file:
        start = time.perf_counter()
        code = subprocess.call(argv, stdin=subprocess.DEVNULL, stdout=out_file, stderr=subprocess.DEVNULL, env=env,
                               cwd=cwd)
        elapsed = time.perf_counter() - start
    with open(OUT_PATH, "rb") as f:
        out = f.read()
    return elapsed, code, out


def peak_memory(argv, env=None, cwd=None):
    """Peak resident set (KB) of one process, from a separate run under GNU time: a child
    of this script would count the script's own memory from before its exec, and the
    time of GNU time's own process start would count in the timed runs."""
    subprocess.call(["/usr/bin/time", "-f", "%M", "-o", RSS_PATH] + argv, stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, cwd=cwd)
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
    return "%.3f s" % seconds if seconds >= 0.1 else "%.1f ms" % (seconds * 1000)


def fmt_mem(kb):
    return "%.1f MB" % (kb / 1024)


def prepare_programs(root, work, systems):
    """Per system and program: the command line to run. Builds gplc executables."""
    commands = {}
    for name in PROGRAMS:
        source = os.path.join(root, "bench", "programs", name + ".pl")
        gnu_source = os.path.join(work, name + "_gnu.pl")
        with open(source) as f, open(gnu_source, "w") as g:
            g.write(f.read() + GNU_MAIN)
        commands[("vek", name)] = [systems["vek"], source, "-g", "bench"]
        if "swi" in systems:
            commands[("swi", name)] = [systems["swi"], "-q", "-g", "bench", "-t", "halt", source]
        if "gprolog" in systems:
            commands[("gprolog", name)] = [systems["gprolog"], "--consult-file", gnu_source]
        if "gplc" in systems:
            exe = os.path.join(work, name + "_gplc")
            subprocess.run([systems["gplc"], "--no-top-level", "-o", exe, gnu_source], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            commands[("gplc", name)] = [exe]
    return commands


def program_table(commands, systems, runs, only):
    order = [s for s in ("vek", "swi", "gprolog", "gplc") if s in systems]
    names = [n for n in PROGRAMS if not only or n in only]
    rows = []
    for name in names:
        times = {s: [] for s in order}
        mems = {s: [] for s in order}
        outputs = {}
        for system in order:
            mems[system].append(peak_memory(commands[(system, name)]))
        for _ in range(runs):
            for system in order:
                elapsed, code, out = run_timed(commands[(system, name)])
                if code != 0:
                    print("warning: %s %s exited with %d" % (system, name, code), file=sys.stderr)
                times[system].append(elapsed)
                outputs[system] = normalise(last_line(out))
        for system in order:
            if outputs[system] != outputs["vek"]:
                print("warning: %s %s printed %r, vek printed %r" % (system, name, outputs[system][:60],
                                                                      outputs["vek"][:60]), file=sys.stderr)
        rows.append((name, {s: median(times[s]) for s in order}, {s: median(mems[s]) for s in order}))

    header = "| work | " + " | ".join(order) + " | " + " | ".join("vek/%s" % s for s in order[1:]) + " |"
    print(header)
    print("|" + "---|" * (1 + 2 * len(order) - 1))
    for name, t, m in rows:
        cells = ["%s, %s" % (fmt_time(t[s]), fmt_mem(m[s])) for s in order]
        ratios = ["%.2f" % (t["vek"] / t[s]) if t[s] > 0 else "-" for s in order[1:]]
        print("| %s | %s | %s |" % (name, " | ".join(cells), " | ".join(ratios)))
        if name == "nrev":
            lips = ["%s %.1f M" % (s, NREV_INFERENCES / t[s] / 1e6) for s in order]
            print("| nrev LIPS | " + ", ".join(lips) + " |" + " |" * (2 * len(order) - 2))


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


def request_table(root, build, work, systems, runs, image, query):
    """One CGI request for a page of the image: vek.cgi against peers printing that page."""
    site = os.path.join(work, "site")
    os.makedirs(os.path.join(site, "Cap"), exist_ok=True)
    shutil.copy(os.path.join(build, "bin", "vek.cgi"), site)
    shutil.copy(os.path.join(build, "examples", image), site)
    query_cap = os.path.join(build, "examples", "Cap", "Query2Prolog.Cap")
    if os.path.exists(query_cap):
        shutil.copy(query_cap, os.path.join(site, "Cap"))
    env = dict(os.environ)
    env.update({"REQUEST_METHOD": "GET", "QUERY_STRING": query, "PATH_INFO": "/vek",
                "SCRIPT_NAME": "/cgi-bin/vek.cgi", "SERVER_PROTOCOL": "HTTP/1.0", "GATEWAY_INTERFACE": "CGI/1.1"})
    cgi = os.path.join(site, "vek.cgi")
    _, code, out = run_timed([cgi], env=env, cwd=site)
    text = out.decode("latin-1")
    body = text.split("\r\n\r\n", 1)[-1].split("\n\n", 1)[-1].strip()
    if code != 0 or not body:
        print("warning: vek.cgi answered %d with %r" % (code, text[:200]), file=sys.stderr)
    quoted = body.replace("\\", "\\\\").replace("'", "\\'").replace("\r", "").replace("\n", "\\n")

    commands = {"vek.cgi": [cgi]}
    if "swi" in systems:
        script = os.path.join(site, "page_swi.pl")
        with open(script, "w") as f:
            f.write(SWI_CGI % quoted)
        commands["swi script"] = [systems["swi"], script]
    if "gplc" in systems:
        source = os.path.join(work, "page_gplc.pl")
        with open(source, "w") as f:
            f.write(GPLC_CGI % quoted)
        exe = os.path.join(site, "page_gplc")
        subprocess.run([systems["gplc"], "--no-top-level", "-o", exe, source], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        commands["gplc"] = [exe]

    times = {k: [] for k in commands}
    mems = {k: [peak_memory(argv, env=env, cwd=site)] for k, argv in commands.items()}
    for _ in range(runs):
        for key, argv in commands.items():
            elapsed, code, out = run_timed(argv, env=env, cwd=site)
            if key != "vek.cgi" and body.replace("\r", "") not in out.decode("latin-1").replace("\r", ""):
                print("warning: %s did not print the page: %r" % (key, out[:300]), file=sys.stderr)
            times[key].append(elapsed)
    print()
    print("Request: %s?%s (page of %d bytes)" % (image, query, len(body)))
    print()
    print("| system | median time | peak memory | vek.cgi / system |")
    print("|---|---|---|---|")
    vek_time = median(times["vek.cgi"])
    for key in commands:
        t = median(times[key])
        print("| %s | %s | %s | %.2f |" % (key, fmt_time(t), fmt_mem(median(mems[key])), vek_time / t))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="Vek build folder (Release)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", nargs="*", help="program names to run (default: all)")
    parser.add_argument("--no-request", action="store_true", help="skip the request table")
    parser.add_argument("--no-programs", action="store_true", help="skip the program table")
    args = parser.parse_args()

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    systems = {"vek": os.path.join(args.build, "bin", "vek")}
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
    print()

    with tempfile.TemporaryDirectory(prefix="vek-bench-") as work:
        if not args.no_programs:
            commands = prepare_programs(root, work, systems)
            program_table(commands, systems, args.runs, args.only)
        if not args.no_request:
            image = "catalog.VekRun"
            query = "capFile=catalog.VekRun&entryID=books"
            if not os.path.exists(os.path.join(args.build, "examples", image)):
                image, query = "greeting.VekRun", "capFile=greeting.VekRun&entryID=fr"
            request_table(root, args.build, work, systems, args.runs, image, query)
    for path in (OUT_PATH, RSS_PATH):
        if os.path.exists(path):
            os.remove(path)


if __name__ == "__main__":
    main()
