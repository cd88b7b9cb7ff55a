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

The throughput table (skipped with --no-throughput) measures requests per second and the
median (p50) and 99th-percentile (p99) latency of wrk on 127.0.0.1, at 1, 8 and 32 open
connections (keep-alive; wrk threads = min(connections, cores); --throughput-seconds per
cell, 10 by default), for three requests:
  catalogue  GET /vek.cgi/vek?capFile=catalog.VekRun&entryID=all
  query      the same with &myQuery=price%20%3E%2020, compiled by Cap/Query2Prolog.Cap
  order      POST of the form capFile=catalog.VekRun&entryID=order&myInput=<order>...
             </order> (two order lines), form-encoded
and these servers, all running for the whole table, run one after the other in each cell:
  CGI        vek.cgi started by lighttpd for every request (web/lighttpd.conf.in)
  FastCGI N lighttpd
             vek.cgi as N persistent workers that lighttpd starts itself
             (web/lighttpd-fastcgi.conf.in with N for max-procs and min-procs)
  FastCGI N nginx
             vek.cgi as N persistent workers started by spawn-fcgi and multiwatch, nginx
             in front (web/nginx.conf.in with N on its #pool line)
  SWI        SWI-Prolog's own HTTP server (thread_httpd, http_dispatch) running
             bench/servers/catalog_swi.pl, a port of the catalogue program that reads the
             facts of examples/catalog/catalog.pl and computes each page per request,
             with --swi-workers worker threads (the number of cores unless set)
N takes each value of --fcgi-workers (the number of cores and twice that unless set);
--fcgi-servers picks the FastCGI fronts (both unless set). A front that scripts/lib/
server.sh does not know yet is left out with a note. lighttpd is a single process; nginx
runs the worker_processes of its template. Before the timed runs every server answers
every request for 1 s at 8 connections (the workers start, the images are read).
The one expected body of each request is what vek.cgi in CGI mode answers, fetched once
with curl; the wrk script bench/servers/check.lua compares every response with it, and
the table counts the responses with status 200 and another body ("wrong", of all the
responses checked) and those with another status ("not 200"), and wrk's socket errors
(connect, read, write, time-out). A second table gives, per cell and FastCGI server, its
throughput over CGI's and over SWI's. wrk runs on the same machine as the servers and
takes cores of its own.
With --server-cores LIST (a CPU list as taskset takes it, e.g. 0,1 or 0-3), every server
is started under `taskset -c LIST`, so that it and every process it starts (CGI programs,
FastCGI workers) run on those cores alone, and wrk runs on the other cores; the default
worker and thread counts are then the number of cores in LIST.

Called by bench/run, which builds Vek and installs the peers first.
"""
import argparse
import os
import re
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


# The requests of the throughput table: label, query string of a GET or form of a POST.
THROUGHPUT_PATH = "/vek.cgi/vek"
THROUGHPUT_REQUESTS = [
    ("catalogue", "GET", "capFile=catalog.VekRun&entryID=all"),
    ("query", "GET", "capFile=catalog.VekRun&entryID=all&myQuery=price%20%3E%2020"),
    ("order", "POST", "capFile=catalog.VekRun&entryID=order&myInput="
     "%3Corder%3E%3Citem%20name%3D%22Red%20pen%22%20qty%3D%223%22%2F%3E"
     "%3Citem%20name%3D%22Pocket%20atlas%22%2F%3E%3C%2Forder%3E"),
]
CONNECTIONS = (1, 8, 32)

# Holds one server of scripts/lib/server.sh: starts it, prints its port, and stops it
# (and waits for it) when its standard input ends. The server's own output goes to a file
# in the run directory, so that it does not hold the pipe the port is read from.
SERVER_HOLDER = r"""
source "$1/scripts/lib/server.sh" || exit 1
vek_server_start "$2" "$3" "$4" >"$4/start.out" 2>&1 || { cat "$4/start.out" >&2; exit 1; }
echo "port $VEK_SERVER_PORT"
read -r _
vek_server_stop
"""


def cpu_list(text):
    """The CPUs of a taskset-style list ("0,1", "0-3,8"), sorted; ValueError when malformed."""
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        low, high = int(first), int(last or first)
        if low < 0 or high < low:
            raise ValueError(part)
        cpus.update(range(low, high + 1))
    if not cpus:
        raise ValueError(text)
    return sorted(cpus)


def pinned(argv, cpus):
    """argv run on the given CPUs (taskset), or as it is without any."""
    return ["taskset", "-c", ",".join(map(str, cpus))] + argv if cpus else argv


# The CPUs that the servers of the throughput table are held to (--server-cores), and
# those left to wrk; both empty when the servers may run anywhere.
SERVER_CPUS = []
CLIENT_CPUS = []


class Server:
    """A server of the throughput table, started in the background; stop() ends it."""

    def __init__(self, label, argv, log, env=None):
        self.label = label
        self.log = log
        argv = pinned(argv, SERVER_CPUS)
        # A session of its own: Ctrl-C reaches only this script, whose stop() then ends
        # the server; should the script die, the end of the pipe stops the server too.
        with open(log, "ab") as err:
            self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=err, env=env, start_new_session=True)
        line = self.process.stdout.readline().decode("latin-1")
        match = re.match(r"port (\d+)", line)
        if not match:
            self.stop()
            with open(log, errors="replace") as f:
                raise RuntimeError("%s did not start: %s" % (label, f.read()[-2000:]))
        self.port = int(match.group(1))

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()  # the holder stops its server; swipl halts
                self.process.wait(timeout=30)
            except (subprocess.TimeoutExpired, BrokenPipeError):
                self.process.kill()
                self.process.wait()


def web_server(root, label, kind, site, rundir, source=None):
    """A server of scripts/lib/server.sh; source: the folder its templates come from."""
    os.makedirs(rundir, exist_ok=True)
    os.chmod(rundir, 0o755)  # lighttpd started by root writes its log as www-data
    env = dict(os.environ)
    env.pop("VEK_SERVER_EXTRA", None)
    env["VEK_SOURCE_DIR"] = source or root
    return Server(label, ["bash", "-c", SERVER_HOLDER, "holder", root, kind, site, rundir],
                  os.path.join(rundir, "holder.log"), env=env)


# The FastCGI servers of scripts/lib/server.sh: kind, and how its template sets the number
# of workers (a pattern for the lines that do, those lines with N workers, and how many
# lines there are).
# lighttpd starts min-procs workers and adds more up to max-procs only under lasting
# load: the template sets both, and both get N. nginx's "#pool SOCKET DIRECTORY WORKERS"
# line has spawn-fcgi and multiwatch start the pool; commented-out examples start with
# "#" and a blank, or with "#" and a setting, and match neither pattern.
FASTCGI_KINDS = {
    "lighttpd": ("lighttpd-fastcgi", r'^(\s*"(?:min|max)-procs"\s*=>\s*)\d+', r'\g<1>{n}', 2),
    "nginx": ("nginx", r'^(#pool\s+\S+\s+\S+\s+)\d+\s*$', r'\g<1>{n}', 1),
}


def fastcgi_source(root, work, front, workers):
    """A source folder for scripts/lib/server.sh (its VEK_SOURCE_DIR) whose template of
    the FastCGI server front is the project's with the given number of workers; None
    while scripts/lib/server.sh or web/ lacks that kind."""
    kind, pattern, line, lines = FASTCGI_KINDS[front]
    template = os.path.join(root, "web", kind + ".conf.in")
    with open(os.path.join(root, "scripts", "lib", "server.sh")) as f:
        known = kind in f.read()
    if not known or not os.path.exists(template):
        return None
    with open(template) as f:
        text = f.read()
    text, count = re.subn(pattern, line.replace("{n}", str(workers)), text, flags=re.M)
    if count != lines:
        raise RuntimeError("%s: expected %d lines setting the number of workers, found %d" % (template, lines, count))
    source = os.path.join(work, "source-%s-%d" % (kind, workers))
    os.makedirs(os.path.join(source, "web"), exist_ok=True)
    with open(os.path.join(source, "web", kind + ".conf.in"), "w") as f:
        f.write(text)
    return source


def fetch(port, method, data, out_path):
    """Status of one request with curl; the body goes to out_path."""
    argv = ["curl", "-s", "-o", out_path, "-w", "%{http_code}", "--max-time", "60"]
    url = "http://127.0.0.1:%d%s" % (port, THROUGHPUT_PATH)
    if method == "POST":
        argv += ["--data-binary", data, "-H", "Content-Type: application/x-www-form-urlencoded", url]
    else:
        argv.append(url + "?" + data)
    done = subprocess.run(argv, capture_output=True, text=True)
    return int(done.stdout) if done.stdout.strip().isdigit() else 0


def run_wrk(port, method, data, expected, form, connections, seconds, cores):
    """One wrk run: the figures of the result line of bench/servers/check.lua."""
    threads = min(connections, cores)
    url = "http://127.0.0.1:%d%s" % (port, THROUGHPUT_PATH)
    if method == "GET":
        url += "?" + data
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "servers", "check.lua")
    argv = pinned(["wrk", "-t", str(threads), "-c", str(connections), "-d", "%ds" % seconds, "--timeout", "10s",
                   "-s", script, url, "--", expected] + ([form] if form else []), CLIENT_CPUS)
    done = subprocess.run(argv, capture_output=True, text=True, timeout=seconds + 60)
    match = re.search(r"^result (.*)$", done.stdout, re.M)
    if done.returncode != 0 or not match:
        raise RuntimeError("wrk failed (%d): %s %s" % (done.returncode, done.stdout[-500:], done.stderr[-500:]))
    figures = {key: int(value) for key, value in re.findall(r"(\w+)=(\d+)", match.group(1))}
    figures["rate"] = figures["requests"] / (figures["duration_us"] / 1e6) if figures["duration_us"] else 0.0
    return figures


def fmt_latency(us):
    return "%.2f ms" % (us / 1000) if us < 10000 else "%.1f ms" % (us / 1000)


def throughput_table(root, build, work, seconds, fcgi_workers, fcgi_fronts, swi_workers, swipl):
    # wrk's threads: one per connection, at most one per core it may use.
    cores = len(CLIENT_CPUS) or os.cpu_count() or 1
    swi_workers = swi_workers or len(SERVER_CPUS) or cores
    site = os.path.join(work, "serve")
    os.makedirs(site, exist_ok=True)
    os.chmod(work, 0o755)  # lighttpd started by root runs vek.cgi as www-data
    layout = subprocess.run(["bash", "-c", 'source "$1/scripts/lib/layout.sh" && vek_layout "$2" "$3"',
                             "layout", root, build, site], capture_output=True, text=True)
    if layout.returncode != 0:
        print("warning: no throughput table: %s" % layout.stderr.strip(), file=sys.stderr)
        return
    servers = []
    try:
        servers.append(web_server(root, "CGI", "lighttpd", site, os.path.join(work, "run-cgi")))
        for front in fcgi_fronts:
            for count in fcgi_workers:
                source = fastcgi_source(root, work, front, count)
                if source is None:
                    print("note: scripts/lib/server.sh or web/ has no FastCGI kind for %s; no rows for it" % front,
                          file=sys.stderr)
                    break
                kind = FASTCGI_KINDS[front][0]
                servers.append(web_server(root, "FastCGI %d %s" % (count, front), kind, site,
                                               os.path.join(work, "run-%s-%d" % (kind, count)), source))
        if swipl:
            servers.append(Server("SWI", [swipl, os.path.join(root, "bench", "servers", "catalog_swi.pl"), "--",
                                          os.path.join(root, "examples", "catalog", "catalog.pl"), str(swi_workers)],
                                  os.path.join(work, "swi.log")))

        # The expected bodies, from vek.cgi in CGI mode.
        cgi = servers[0]
        requests = []
        for label, method, data in THROUGHPUT_REQUESTS:
            expected = os.path.join(work, "expected-%s" % label)
            status = fetch(cgi.port, method, data, expected)
            if status != 200:
                print("warning: no throughput table: CGI answered %s with status %d" % (label, status), file=sys.stderr)
                return
            form = None
            if method == "POST":
                form = os.path.join(work, "form-%s" % label)
                with open(form, "w") as f:
                    f.write(data)
            requests.append((label, method, data, expected, form))

        # A short run of every server and request first: the FastCGI workers start and
        # every server has answered each request once before the timed runs.
        for server in servers:
            for label, method, data, expected, form in requests:
                warm = run_wrk(server.port, method, data, expected, form, 8, 1, cores)
                if warm["wrong"] or warm["status"]:
                    print("warning: %s, %s: %d wrong bodies, %d not 200 of %d in the warm-up"
                          % (server.label, label, warm["wrong"], warm["status"], warm["checked"]), file=sys.stderr)

        results = {}
        for connections in CONNECTIONS:
            for label, method, data, expected, form in requests:
                for server in servers:
                    results[(label, connections, server.label)] = run_wrk(
                        server.port, method, data, expected, form, connections, seconds, cores)
    finally:
        for server in servers:
            server.stop()

    wrk_version = subprocess.run(["wrk", "-v"], capture_output=True, text=True).stdout.split("Copyright")[0].strip()
    print()
    print("Throughput: %s, %d s per cell, threads = min(connections, %d cores), on the same machine."
          % (wrk_version, seconds, cores))
    if SERVER_CPUS:
        print("Servers and every process they start held to cores %s (taskset), wrk on cores %s."
              % (",".join(map(str, SERVER_CPUS)), ",".join(map(str, CLIENT_CPUS))))
    names = [server.label for server in servers]
    details = []
    if any(name.endswith(" lighttpd") for name in names):
        details.append("FastCGI N lighttpd: lighttpd mod_fastcgi starting N vek.cgi workers")
    if any(name.endswith(" nginx") for name in names):
        details.append("FastCGI N nginx: nginx in front of N vek.cgi workers started by spawn-fcgi and multiwatch")
    if "SWI" in names:
        details.append("SWI: %d worker threads" % swi_workers)
    for detail in details:
        print("%s." % detail)
    print("Expected bodies (vek.cgi CGI): %s." % ", ".join(
        "%s %d bytes" % (label, os.path.getsize(expected)) for label, _, _, expected, _ in requests))
    print()
    print("| request | connections | server | requests/s | p50 | p99 | wrong | not 200 | socket errors |")
    print("|---|---|---|---|---|---|---|---|---|")
    for label, _, _, _, _ in requests:
        for connections in CONNECTIONS:
            for name in names:
                r = results[(label, connections, name)]
                errors = r["connect"] + r["read"] + r["write"] + r["timeout"]
                print("| %s | %d | %s | %.0f | %s | %s | %d of %d | %d | %d |"
                      % (label, connections, name, r["rate"], fmt_latency(r["p50_us"]), fmt_latency(r["p99_us"]),
                         r["wrong"], r["checked"], r["status"], errors))
    fastcgi = [name for name in names if name.startswith("FastCGI")]
    if not fastcgi:
        return
    against = [name for name in ("CGI", "SWI") if name in names]
    print()
    print("FastCGI throughput over that of the others (requests/s over requests/s):")
    print()
    print("| request | connections | FastCGI server | " + " | ".join("over %s" % other for other in against) + " |")
    print("|" + "---|" * (3 + len(against)))
    for label, _, _, _, _ in requests:
        for connections in CONNECTIONS:
            for f in fastcgi:
                rate = results[(label, connections, f)]["rate"]
                cells = []
                for other in against:
                    base = results[(label, connections, other)]["rate"]
                    cells.append(fmt_ratio(rate / base if base else float("nan")))
                print("| %s | %d | %s | %s |" % (label, connections, f, " | ".join(cells)))


def main():
    global TIMEOUT
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="Vek build folder (Release)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", nargs="*", help="program names to run (default: all)")
    parser.add_argument("--no-request", action="store_true", help="skip the request table")
    parser.add_argument("--no-programs", action="store_true", help="skip the program table")
    parser.add_argument("--no-throughput", action="store_true", help="skip the throughput table")
    parser.add_argument("--throughput-seconds", type=int, default=10, metavar="S",
                        help="seconds of wrk per cell of the throughput table (default %(default)s)")
    parser.add_argument("--fcgi-workers", type=int, nargs="+", metavar="N",
                        help="FastCGI worker counts, one row each (default: cores and twice the cores)")
    parser.add_argument("--fcgi-servers", nargs="+", choices=sorted(FASTCGI_KINDS), default=["lighttpd", "nginx"],
                        metavar="SERVER", help="web servers in front of the FastCGI workers: lighttpd, nginx "
                        "(default: both)")
    parser.add_argument("--swi-workers", type=int, metavar="N",
                        help="worker threads of the SWI-Prolog server (default: the number of cores)")
    parser.add_argument("--server-cores", metavar="LIST",
                        help="hold the servers of the throughput table to these CPUs (taskset list, e.g. 0,1); "
                        "wrk runs on the others")
    parser.add_argument("--timeout", type=float, default=TIMEOUT,
                        help="seconds after which a run is stopped (default %(default)s)")
    parser.add_argument("--baseline", metavar="BUILD",
                        help="a second Vek build folder (Release), run interleaved as \"vek before\"")
    args = parser.parse_args()
    TIMEOUT = args.timeout
    if args.server_cores:
        try:
            SERVER_CPUS[:] = cpu_list(args.server_cores)
        except ValueError:
            parser.error("--server-cores %s: not a CPU list such as 0,1 or 0-3" % args.server_cores)
        available = sorted(os.sched_getaffinity(0))
        CLIENT_CPUS[:] = [cpu for cpu in available if cpu not in SERVER_CPUS]
        if not set(SERVER_CPUS) <= set(available) or not CLIENT_CPUS:
            parser.error("--server-cores %s: the CPUs must be among %s and leave some to wrk"
                         % (args.server_cores, ",".join(map(str, available))))
        if not shutil.which("taskset"):
            parser.error("--server-cores needs taskset (util-linux)")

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
        if not args.no_throughput:
            cores = len(SERVER_CPUS) or os.cpu_count() or 1
            throughput_table(root, args.build, work, args.throughput_seconds,
                             args.fcgi_workers or [cores, 2 * cores], args.fcgi_servers, args.swi_workers,
                             systems.get("swi"))
    for path in (OUT_PATH, RSS_PATH):
        if os.path.exists(path):
            os.remove(path)


if __name__ == "__main__":
    main()
