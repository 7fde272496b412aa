"""Running Debian's wine for a bottle, and finding a prefix's processes.

Wine's programs are found once per lookup: in the folder `HW_WINE_PATH`
names when that is set and non-empty (a missing folder means "no wine"),
else /usr/bin, else on PATH. They are always run by path with an argument
vector, never through a shell.
"""

import logging
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

log = logging.getLogger("quillet.wine")

# Wine's own variables for every program run in a bottle: no debug chatter,
# and no prompt to download the .NET and HTML engines into a new prefix.
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}


def tool(name):
    """The path of wine's program `name`, or None when it is not installed."""
    folder = os.environ.get("HW_WINE_PATH")
    if folder:
        path = os.path.join(folder, name)
        return path if os.path.isfile(path) and os.access(path, os.X_OK) else None
    path = os.path.join("/usr/bin", name)
    if os.path.isfile(path) and os.access(path, os.X_OK):
        return path
    return shutil.which(name)


def is_installed():
    return tool("wineboot") is not None


def environment(prefix, display=True):
    """A copy of the process environment for a program of the prefix."""
    env = dict(os.environ)
    env.update(WINE_ENV)
    env["WINEPREFIX"] = prefix
    folder = os.environ.get("HW_WINE_PATH")
    if folder:
        # wine's scripts (wineboot) start the loader by name.
        env["PATH"] = folder + os.pathsep + env.get("PATH", "")
    if not display:
        env.pop("DISPLAY", None)
    return env


def run(argv, env, timeout):
    """Runs `argv` to its end, at most `timeout` seconds. Answers
    (status, output): status None when it could not run or took too long.

    Output goes to a file rather than a pipe: wine's background processes
    inherit it and may outlive the program by far."""
    log.debug("Running %s", argv)
    with tempfile.TemporaryFile() as out:
        try:
            child = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        except OSError as e:
            return None, "%s: %s" % (argv[0], e.strerror)
        try:
            status = child.wait(timeout)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except OSError:
                pass
            child.wait()
            status = None
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
    if status is None:
        text += "\n%s did not finish within %d seconds" % (os.path.basename(argv[0]), timeout)
    return status, text


def _server_dir_name(prefix):
    # The wineserver of a prefix runs in a folder named after the prefix
    # folder's device and inode.
    try:
        st = os.stat(prefix)
    except OSError:
        return None
    return "server-%x-%x" % (st.st_dev, st.st_ino)


def _belongs(pid, target, server_dir):
    """True when process `pid` is one of wine's, run for the prefix whose
    resolved path is `target`. Only the user's own processes can be read."""
    base = "/proc/%d/" % pid
    try:
        exe = os.path.basename(os.readlink(base + "exe"))
    except OSError:
        return False
    # wine64, wine64-preloader, wineserver64, ...: a shell or tool that
    # merely has the prefix in its environment is not the bottle's.
    if not exe.startswith("wine"):
        return False
    try:
        with open(base + "environ", "rb") as f:
            variables = f.read().split(b"\0")
    except OSError:
        return False
    for variable in variables:
        if variable.startswith(b"WINEPREFIX="):
            value = os.fsdecode(variable[len(b"WINEPREFIX="):])
            if os.path.isabs(value) and os.path.realpath(value) == target:
                return True
    if server_dir and exe.startswith("wineserver"):
        try:
            return os.path.basename(os.readlink(base + "cwd")) == server_dir
        except OSError:
            return False
    return False


def prefix_processes(prefix):
    """The pids of the wine processes of `prefix` (its programs and its
    wineserver)."""
    target = os.path.realpath(prefix)
    server_dir = _server_dir_name(prefix)
    me = os.getpid()
    pids = []
    try:
        entries = os.listdir("/proc")
    except OSError:
        return pids
    for entry in entries:
        if entry.isdigit() and int(entry) != me and _belongs(int(entry), target, server_dir):
            pids.append(int(entry))
    return sorted(pids)


def _open_pidfds(pids):
    fds = {}
    for pid in pids:
        try:
            fds[os.pidfd_open(pid)] = pid
        except OSError:
            pass  # already gone
    return fds


def wait_for_end(prefix, timeout):
    """Waits, at most `timeout` seconds, until no wine process of the prefix
    remains. Answers the pids still there."""
    deadline = time.monotonic() + timeout
    while True:
        pids = prefix_processes(prefix)
        left = deadline - time.monotonic()
        if not pids or left <= 0:
            return pids
        fds = _open_pidfds(pids)
        if not fds:
            # Gone meanwhile, or a kernel without pidfds: look again soon.
            time.sleep(min(0.1, left))
            continue
        try:
            poller = select.poll()
            for fd in fds:
                poller.register(fd, select.POLLIN)
            while fds:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                for fd, _ in poller.poll(left * 1000):
                    poller.unregister(fd)
                    os.close(fd)
                    del fds[fd]
        finally:
            for fd in fds:
                os.close(fd)


def kill_remaining(prefix):
    """Kills (SIGKILL) what remains of the prefix's wine processes."""
    fds = _open_pidfds(prefix_processes(prefix))
    target = os.path.realpath(prefix)
    server_dir = _server_dir_name(prefix)
    for fd, pid in fds.items():
        try:
            # Through the pidfd, checked again: the signal reaches the
            # process that was checked, even if its pid is reused meanwhile.
            if _belongs(pid, target, server_dir):
                signal.pidfd_send_signal(fd, signal.SIGKILL)
        except OSError:
            pass
        finally:
            os.close(fd)
