#!/usr/bin/python3
"""bench_heard: what a listener understands of each voice of the two buttons, beside its peers.

    bench_heard [--lines N] [--only WORD]

The real program speaks the everyday lines of sentences-en.txt and sentences-zh.tsv (ours,
GPL-3.0-or-later) to WAV files (FAYIN_AUDIO=wav:DIR), with each button: it runs in this private
X server, and each line is typed into its box and its button pressed through at-spi, as a screen
reader does. The peers speak the same lines with their own programs: espeak-ng reading the raw
Simplified text (what speech-dispatcher gives a user), espeak-ng's English and flite. The
listener is openai/whisper-small on the CPU through transformers (listen.py, in a venv of
pinned, hash-checked wheels under the build dir), scored by score.py: the word error rate for
English, the character error rate for Mandarin. Every line heard is kept in a TSV per voice.

Beside each voice, through the helper fayin-synth pinned to one core (taskset -c 0) and spoken
to as the service does (heard-timing): the time to the first sample heard of one word and of a
17-word sentence, on a helper that is running; from the helper's start to the first sample of
one word; the real-time factor (time to make a line / its length; processor time / length);
the helper's peak memory. A peer's engine is timed so too, as a resident engine is. The window's
WAV of each line is compared with the helper's rendering of it, sample for sample.

Must run inside tests/support/desktop-session --x and tests/support/a11y-session, as
bin/bench_heard does. --lines N takes the first N lines of each set; --only WORD the voices
whose key has WORD; --out DIR puts the run and the transcripts in DIR.
"""

import argparse
import concurrent.futures
import importlib.machinery
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.dont_write_bytecode = True  # nothing compiled in the source tree
from pinned_venv import pinned_venv  # noqa: E402
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

WHISPER = ("openai/whisper-small", "973afd24965f72e36ca33b3055d56a652f456b4d")
PIPER_VOICES = ["en_US-ljspeech-medium", "en_US-john-medium", "en_GB-cori-high"]

BUTTONS = {"en": "英文發音", "gb": "中文發音"}
# The voice description each button looks for (speech/Speaking.cpp), and the voices the installed
# catalogue gives them without a model.
DESCRIPTION = {"en": "Microsoft Mary", "gb": "Microsoft Simplified Chinese"}
DEFAULT_VOICES = {"en": "Microsoft Mary | en-US | female | flite | cmu_us_slt",
                  "gb": "Microsoft Simplified Chinese | zh-CN | male | espeak-ng | cmn-latn-pinyin"}
# The texts whose first sample is timed: the latency bench's one word and 17-word sentence.
WORD = {"en": "Hello", "gb": "谢谢"}
SENTENCE = {"en": "Please tell me whether the next train to the city leaves from this platform at nine tonight.",
            "gb": "请问我们要搭的下一班往市中心的火车是不是今天晚上九点从这个月台出发"}
# The budgets, shown beside the figures.
MAX_RTF, MAX_SENTENCE_RATIO, MAX_PEAK_MB = 0.2, 1.5, 200


def fail(message):
    print(f"bench_heard: {message}", file=sys.stderr)
    sys.exit(1)


class Voice:
    """One voice heard: through the window (`button` pressed, with `catalogue_line` as its voice)
    or through a peer's `program`, timed through the helper with `engine` at `rate`; or through
    the upstream piper program with the model `upstream`, which times itself."""

    def __init__(self, key, label, button, engine, rate, catalogue_line=None, program=None, upstream=None):
        self.key, self.label, self.button, self.rate = key, label, button, rate
        self.engine, self.catalogue_line, self.program, self.upstream = engine, catalogue_line, program, upstream
        self.timing, self.refused, self.same = {}, None, None


def voices(only, folder):
    listed = [
        Voice("en-button-flite", "英文發音: flite cmu_us_slt", "en", "flite | cmu_us_slt", -1,
              catalogue_line=DEFAULT_VOICES["en"]),
        *[Voice(f"en-button-{name}", f"英文發音: piper {name}", "en", "piper", -1,
                catalogue_line=f"Microsoft Mary | en-US | female | piper | {folder}/{name}/{name}.onnx")
          for name in PIPER_VOICES],
        Voice("en-flite", "peer: flite -voice slt", "en", "flite | cmu_us_slt", 0,
              program=lambda text, wav: ["flite", "-voice", "slt", "-t", text, "-o", wav]),
        Voice("en-espeak", "peer: espeak-ng -v en-us", "en", "espeak-ng | en-us", 0,
              program=lambda text, wav: ["espeak-ng", "-v", "en-us", "-w", wav, text]),
        *[Voice(f"en-upstream-{name}", f"peer: upstream piper (piper-tts 1.8.0) {name}", "en", "piper", 0,
                upstream=f"{folder}/{name}/{name}.onnx") for name in PIPER_VOICES],
        Voice("gb-button-espeak", "中文發音: espeak-ng cmn-latn-pinyin + our front end", "gb",
              "espeak-ng | cmn-latn-pinyin", -2, catalogue_line=DEFAULT_VOICES["gb"]),
        Voice("gb-espeak-raw", "peer: espeak-ng -v cmn, raw Simplified text", "gb", "espeak-ng | cmn", 0,
              program=lambda text, wav: ["espeak-ng", "-v", "cmn", "-w", wav, text]),
    ]
    return [v for v in listed if only is None or only in v.key]


def read_lines(limit):
    def body(name):
        with open(os.path.join(HERE, name), encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]

    english = body("sentences-en.txt")
    chinese = [tuple(line.split("\t")) for line in body("sentences-zh.tsv")]
    if any(len(pair) != 2 for pair in chinese):
        fail("sentences-zh.tsv: each line is the Traditional text, a TAB and its Simplified text")
    return english[:limit], chinese[:limit]


def ensure_venv(build, name, requirements, what):
    """A venv under the build dir, made once from pinned, hash-checked wheels; its python."""
    return pinned_venv(build, name, os.path.join(HERE, requirements), what) or fail(f"{what} could not be installed")


def voices_folder(build):
    """The piper voices' folder: scripts/bench's (FAYIN_TEST_VOICES), else one under the build
    dir, filled by the command users fetch voices with; why not, when a voice cannot be had."""
    folder = os.environ.get("FAYIN_TEST_VOICES") or os.path.join(build, "heard", "voices")
    missing = [n for n in PIPER_VOICES if not os.path.exists(os.path.join(folder, n, f"{n}.onnx.json"))]
    if missing and subprocess.run([sys.executable, os.path.join(ROOT, "tools", "fayin-get-voice"), "--quiet",
                                   "--dir", folder, *missing]).returncode != 0:
        return folder, f"fayin-get-voice could not fetch {', '.join(missing)}"
    return folder, None


def write_catalogue(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))


def time_voice(voice, build, work, said, env):
    """heard-timing's figures for the voice, or voice.refused saying why it cannot be had."""
    catalogue = os.path.join(work, "timing.conf")
    description = DESCRIPTION[voice.button]
    if voice.catalogue_line:
        write_catalogue(catalogue, [voice.catalogue_line, DEFAULT_VOICES["gb"]])
    else:
        language = "en-US" if voice.button == "en" else "zh-CN"
        description = "peer"
        write_catalogue(catalogue, [f"peer | {language} | | {voice.engine}"])
    lines = os.path.join(work, "lines.txt")
    with open(lines, "w", encoding="utf-8") as f:
        f.write("".join(text + "\n" for text in said))
    pcm = os.path.join(work, "helper")
    os.makedirs(pcm, exist_ok=True)
    done = subprocess.run(["taskset", "-c", "0", os.path.join(build, "bin", "heard-timing"),
                           os.path.join(build, "libexec", "fayin", "fayin-synth"), catalogue, description,
                           str(voice.rate), WORD[voice.button], SENTENCE[voice.button], lines, pcm],
                          capture_output=True, text=True, env=env)
    if done.returncode == 3:
        voice.refused = done.stdout.strip().removeprefix("refused ")
        return
    if done.returncode != 0:
        fail(f"heard-timing failed for {voice.label}:\n{done.stderr}")
    voice.timing = figures(done.stdout, work)


def figures(printed, work):
    """heard-timing's lines (piper_peer.py's too), kept in WORK/figures.txt, as a dict; "line"
    holds (ms, samples, cpu s)."""
    with open(os.path.join(work, "figures.txt"), "w") as f:
        f.write(printed)
    found = {"line": []}
    for row in printed.splitlines():
        key, *values = row.split()
        if key == "line":
            found["line"].append((float(values[1]), int(values[2]), float(values[3])))
        else:
            found[key] = float(values[0])
    return found


def upstream_wavs(voice, python, said, work):
    """The upstream piper program speaks every line and times itself, pinned to one core."""
    folder = os.path.join(work, "wav")
    os.makedirs(folder)
    lines = os.path.join(work, "lines.txt")
    with open(lines, "w", encoding="utf-8") as f:
        f.write("".join(text + "\n" for text in said))
    done = subprocess.run(["taskset", "-c", "0", python, os.path.join(HERE, "piper_peer.py"), voice.upstream,
                           WORD[voice.button], SENTENCE[voice.button], lines, folder], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{voice.label} failed:\n{done.stderr}")
    voice.timing = figures(done.stdout, work)
    return [os.path.join(folder, f"line-{n:04d}.wav") for n in range(1, len(said) + 1)]


def atspi_client():
    """tests/support/atspi-press's client, as a module (it is a program without a suffix)."""
    path = os.path.join(ROOT, "tests", "support", "atspi-press")
    loader = importlib.machinery.SourceFileLoader("atspi_press", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("atspi_press", loader))
    loader.exec_module(module)
    return module.Client("fayin", None, 30)


def window_wavs(voice, typed, build, work, env):
    """Types each line into the window's box and presses the voice's button; the WAV files."""
    folder = os.path.join(work, "wav")
    os.makedirs(folder)
    catalogue = os.path.join(work, "window.conf")
    write_catalogue(catalogue, [voice.catalogue_line] + [DEFAULT_VOICES["gb"]] * (voice.button == "en")
                    + [DEFAULT_VOICES["en"]] * (voice.button == "gb"))
    log = open(os.path.join(work, "fayin.log"), "w")
    program = subprocess.Popen([os.path.join(build, "bin", "fayin")], stdout=log, stderr=log,
                               env={**env, "FAYIN_AUDIO": f"wav:{folder}", "FAYIN_VOICES": catalogue})
    wavs = []
    try:
        client = atspi_client()
        box = client.control("text", "GroupBox1")
        # One line more, so that the last line's file is whole once the next one begins.
        for number, text in enumerate(typed + typed[:1], 1):
            box.queryEditableText().setTextContents(text)
            shown = box.queryText()
            if shown.getText(0, shown.characterCount) != text:
                fail(f"the box of {voice.label} shows {shown.getText(0, shown.characterCount)!r}, not {text!r}")
            client.press("push button", BUTTONS[voice.button])
            # The file appears with the first sound of its request: the press has taken the text.
            wav = os.path.join(folder, f"stream-{number:04d}.wav")
            deadline = time.monotonic() + 120
            while not os.path.exists(wav):
                if program.poll() is not None or time.monotonic() > deadline:
                    fail(f"the window made no {wav} for {text!r}; see {log.name}")
                time.sleep(0.01)
            wavs.append(wav)
    finally:
        program.terminate()
        program.wait()
    return wavs[:-1]


def program_wavs(voice, said, work):
    folder = os.path.join(work, "wav")
    os.makedirs(folder)
    wavs = [os.path.join(folder, f"line-{n:04d}.wav") for n in range(1, len(said) + 1)]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        for text, done in zip(said, pool.map(lambda a: subprocess.run(voice.program(*a), capture_output=True),
                                             zip(said, wavs))):
            if done.returncode != 0:
                fail(f"{voice.label} failed on {text!r}: {done.stderr.decode(errors='replace')}")
    return wavs


def same_as_helper(wavs, work):
    """How many WAV files hold exactly the samples the helper made for their line."""
    same = 0
    for number, wav in enumerate(wavs, 1):
        with open(wav, "rb") as f, open(os.path.join(work, "helper", f"line-{number}.pcm"), "rb") as p:
            same += f.read()[44:] == p.read()
    return same


def ms(value):
    return f"{value:.0f} ms" if value >= 10 else f"{value:.1f} ms"


def table(button, listed, heard, count):
    minutes = {v.key: heard[v.key]["seconds"] / 60 for v in listed if v.key in heard}
    rate = "word error rate" if button == "en" else "character error rate"
    print(f"\n{BUTTONS[button]}: {count} lines; {rate} of whisper-small's transcript")
    head = (f"{'voice':58} {'error':>7} {'first sample: 1 word':>21} {'17 words':>9} {'from start':>11} "
            f"{'RTF wall':>9} {'RTF cpu':>8} {'peak MB':>8}  goals")
    print(head)
    print("-" * len(head))
    for v in listed:
        if v.refused:
            print(f"{v.label:58} not heard: {v.refused}")
            continue
        t, h = v.timing, heard[v.key]
        # The first line waits for the helper's start, which "from start" shows.
        lines = t["line"][1:] or t["line"]
        audio = sum(samples for _, samples, _ in lines) / t["sample_rate"]
        rtf_wall = sum(wall for wall, _, _ in lines) / 1000 / audio
        rtf_cpu = (t["line"][-1][2] - (t["line"][0][2] if len(t["line"]) > 1 else 0)) / audio
        peak = t["peak_kb"] / 1024
        missed = [name for name, met in (("RTF", rtf_wall < MAX_RTF),
                                         ("17 words", t["sentence_ms"] <= MAX_SENTENCE_RATIO * max(t["word_ms"], 1)),
                                         ("memory", peak < MAX_PEAK_MB)) if not met]
        print(f"{v.label:58} {100 * h['errors'] / h['length']:6.1f}% {ms(t['word_ms']):>21} {ms(t['sentence_ms']):>9} "
              f"{ms(t['start_ms']):>11} {rtf_wall:9.3f} {rtf_cpu:8.3f} {peak:8.1f}  "
              f"{'missed: ' + ', '.join(missed) if missed else 'met'}")
    for v in listed:
        if v.key in heard and heard[v.key]["missed"]:
            print(f"  {v.label}: misheard most: " + ", ".join(
                f"{said} as {heard_as or 'nothing'} ({n}x)" for said, heard_as, n in heard[v.key]["missed"]))
    for v in listed:
        if v.same is not None:
            print(f"  {v.label}: {v.same[0]} of {v.same[1]} WAV files equal the helper's rendering sample for sample")
    print(f"  sound per voice: {', '.join(f'{m:.1f}' for m in sorted(set(round(m, 1) for m in minutes.values())))} min; "
          f"goals: RTF under {MAX_RTF} on one core, 17 words' first sample within {MAX_SENTENCE_RATIO}x one word's "
          "(at least 1 ms), helper peak under 200 MB")


def main():
    parser = argparse.ArgumentParser(prog="bench_heard")
    parser.add_argument("--build", required=True)
    parser.add_argument("--lines", type=int)
    parser.add_argument("--only")
    parser.add_argument("--out", help="where the run and the transcripts go (default BUILD/heard)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    began = time.monotonic()
    out = os.path.abspath(args.out or os.path.join(build, "heard"))
    shutil.rmtree(os.path.join(out, "run"), ignore_errors=True)
    run = os.path.join(out, "run")
    os.makedirs(run)
    # Nothing of the user's own voices is heard.
    env = {**os.environ, "XDG_DATA_HOME": os.path.join(out, "data")}
    python = ensure_venv(build, "heard-venv", "requirements.txt", "whisper's runtime (torch, transformers)")
    if subprocess.run([python, os.path.join(HERE, "test_score.py"), *WHISPER]).returncode != 0:
        fail("the scoring is wrong: see above")
    english, chinese = read_lines(args.lines)
    folder, why = voices_folder(build)
    listed = voices(args.only, folder)
    for v in listed:
        if v.engine == "piper":
            v.refused = why

    jobs, piper = [], None
    for v in listed:
        if v.refused:
            continue
        work = os.path.join(run, v.key)
        os.makedirs(work)
        typed = english if v.button == "en" else [t for t, _ in chinese]
        # What the helper is handed: the button's text as converted; a peer reads the Simplified.
        said = english if v.button == "en" else [s for _, s in chinese]
        if v.upstream:
            piper = piper or ensure_venv(build, "heard-piper-venv", "requirements-piper.txt", "piper-tts")
            wavs = upstream_wavs(v, piper, said, work)
        else:
            time_voice(v, build, work, said, env)
            if v.refused:
                print(f"{v.label}: not heard: {v.refused}", flush=True)
                continue
            wavs = program_wavs(v, said, work) if v.program else window_wavs(v, typed, build, work, env)
            # A piper voice's noise is drawn afresh for each rendering.
            if not v.program and v.engine != "piper":
                v.same = (same_as_helper(wavs, work), len(wavs))
        language = "en" if v.button == "en" else "zh"
        jobs += [(v.key, n, language, text, wav) for n, (text, wav) in enumerate(zip(said, wavs), 1)]
        print(f"{v.label}: {len(wavs)} WAV files", flush=True)
    spoken = time.monotonic()

    jobs_path = os.path.join(run, "jobs.tsv")
    with open(jobs_path, "w", encoding="utf-8") as f:
        f.write("".join("\t".join(map(str, job)) + "\n" for job in jobs))
    transcripts = os.path.join(out, "transcripts")
    shutil.rmtree(transcripts, ignore_errors=True)
    os.makedirs(transcripts)
    if subprocess.run([python, os.path.join(HERE, "listen.py"), *WHISPER, jobs_path, transcripts],
                      env={**env, "PYTHONPATH": HERE}).returncode != 0:
        fail("the listener failed")
    with open(os.path.join(transcripts, "heard.json")) as f:
        heard = json.load(f)

    print(f"\nlistener: {WHISPER[0]} at {WHISPER[1][:12]}, transformers on torch, CPU; timing through fayin-synth "
          "under taskset -c 0 (first sample: the first sample past the quiet lead, as the sound server starts; "
          "median of 5, helper running)")
    for button in ("en", "gb"):
        mine = [v for v in listed if v.button == button]
        if mine:
            table(button, mine, heard, len(english if button == "en" else chinese))
    print(f"\ntranscripts (what each line was heard as): {transcripts}/VOICE.tsv")
    print(f"bench_heard took {(time.monotonic() - began) / 60:.1f} min: speaking {(spoken - began) / 60:.1f} min, "
          f"listening {(time.monotonic() - spoken) / 60:.1f} min")


if __name__ == "__main__":
    main()
