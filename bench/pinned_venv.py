"""A venv under a build directory for a benchmark's Python peers and tools, made once from
pinned, hash-checked wheels and made again only when its requirements file changes."""

import hashlib
import os
import subprocess
import sys


def pinned_venv(build, name, requirements, what):
    """The python of the venv `build`/`name`, made from the requirements file `requirements`;
    None, with a line on stderr saying so, when `what` cannot be installed."""
    venv = os.path.join(build, name)
    python = os.path.join(venv, "bin", "python")
    stamp = os.path.join(venv, "installed")
    with open(requirements, "rb") as f:
        wanted = hashlib.sha256(f.read()).hexdigest()
    if os.path.exists(stamp):
        with open(stamp) as f:
            if f.read() == wanted:
                return python
    print(f"installing {what} with pip into {venv}", file=sys.stderr, flush=True)
    made = subprocess.run([sys.executable, "-m", "venv", "--clear", venv], check=False).returncode == 0
    if not made or subprocess.run([python, "-m", "pip", "install", "-q", "--require-hashes", "--no-deps",
                                   "--only-binary=:all:", "-r", requirements], check=False).returncode:
        print(f"{what} could not be installed: is python3-venv there, is PyPI reachable?", file=sys.stderr)
        return None
    with open(stamp, "w") as f:
        f.write(wanted)
    return python
