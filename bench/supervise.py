"""The processes a run starts: each started with its output in a file,
waited for until it serves, checked before every measurement (one that died
is noted once, with its output), and stopped by its pid at the end."""
import os
import signal
import subprocess
import sys
import time

from process_tree import children


def say(text):
    print(f"[bench] {text}", file=sys.stderr, flush=True)


def indented(text, prefix="    "):
    return [prefix + line for line in text.splitlines()]


def exit_status(proc):
    """As the shell gives it: 128 + the signal for a process a signal ended."""
    return proc.returncode if proc.returncode >= 0 else 128 - proc.returncode


class Supervisor:
    def __init__(self, work, notes):
        self.work = work
        self.notes = notes
        self.started = {}  # name -> Popen, every process started, in order
        self.alive = {}  # name -> Popen, those that came up and are not yet seen dead
        self.loads = []  # load processes that run beside the caller

    def output(self, name):
        with open(f"{self.work}/{name}.out", errors="replace") as f:
            return f.read()

    def start(self, name, argv, up, tries, pause=0.1):
        """Starts argv as name; it counts as alive once up() is true, asked
        up to tries times while it runs."""
        with open(f"{self.work}/{name}.out", "wb") as out:
            try:
                proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
            except OSError as e:
                out.write(f"{argv[0]}: {e.strerror}\n".encode())
                return False
        self.started[name] = proc
        for _ in range(tries):
            if proc.poll() is not None:
                return False
            if up():
                self.alive[name] = proc
                return True
            time.sleep(pause)
        return False

    def pid(self, name):
        return self.alive[name].pid

    def check(self, name):
        """Whether name runs; the first time it is found dead, a note says so."""
        proc = self.alive.get(name)
        if proc is None:
            return False
        if proc.poll() is None:
            return True
        self.notes.append(f"{name} (pid {proc.pid}) exited during the run with status {exit_status(proc)};"
                          " its output follows")
        self.notes += indented(self.output(name))
        del self.alive[name]
        return False

    def stop_all(self):
        """TERM to every load and process (and the children of those that
        fork one per connection), then KILL to any still there after 5 s."""
        running = [p for p in self.loads + list(self.started.values()) if p.poll() is None]
        for proc in running:
            for child in children(proc.pid):
                try:
                    os.kill(child, signal.SIGTERM)
                except OSError:
                    pass
            proc.terminate()
        for proc in running:
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
