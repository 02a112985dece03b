"""bench_heard's listener: openai/whisper-small through transformers on the CPU, writing down
what each WAV file says, scored by score.py. Run by bench_heard in its venv.

    listen.py MODEL REVISION JOBS OUTDIR

JOBS is a TSV of `voice, line, language (en|zh), what was said, WAV path`. For each voice,
OUTDIR/VOICE.tsv gets every line (said, heard, the units scored of each, errors), and
OUTDIR/heard.json the totals: {voice: {"errors", "length", "lines", "seconds"}}.
"""

import collections
import concurrent.futures
import json
import multiprocessing
import os
import subprocess
import sys
import time

import numpy
import torch
import transformers
from transformers import WhisperForConditionalGeneration, WhisperProcessor

import score

RATE = 16000
BATCH = 8
# Small teams of threads, one model each: on a machine that others share, a team of 15 waits at
# every step for its slowest thread.
THREADS = 3

model = processor = None


def load(model_name, revision):
    """A worker's model."""
    global model, processor
    torch.set_num_threads(THREADS)
    torch.set_num_interop_threads(1)
    transformers.logging.set_verbosity_error()
    transformers.logging.disable_progress_bar()
    processor = WhisperProcessor.from_pretrained(model_name, revision=revision)
    model = WhisperForConditionalGeneration.from_pretrained(model_name, revision=revision).eval()


def transcribe(language, audio, limit):
    features = processor(audio, sampling_rate=RATE, return_tensors="pt").input_features
    with torch.inference_mode():
        ids = model.generate(features, language=language, task="transcribe", max_new_tokens=limit)
    return [text.strip() for text in processor.batch_decode(ids, skip_special_tokens=True)]


def samples(path):
    """The WAV file at 16 kHz, as whisper takes it (sox resamples)."""
    raw = subprocess.run(["sox", path, "-t", "raw", "-r", str(RATE), "-e", "signed", "-b", "16", "-c", "1", "-"],
                         capture_output=True, check=True).stdout
    return numpy.frombuffer(raw, numpy.int16).astype(numpy.float32) / 32768.0


def simplified(texts):
    """OpenCC t2s, as the build converts, on many lines at once."""
    if not texts:
        return []
    done = subprocess.run(["opencc", "-c", "t2s"], input="\n".join(t.replace("\n", " ") for t in texts) + "\n",
                          capture_output=True, text=True, check=True)
    return done.stdout.split("\n")[:len(texts)]


def main():
    model_name, revision, jobs_path, out = sys.argv[1:5]
    jobs = []
    with open(jobs_path, encoding="utf-8") as f:
        for row in f:
            voice, line, language, said, wav = row.rstrip("\n").split("\t")
            jobs.append({"voice": voice, "line": int(line), "language": language, "said": said, "wav": wav})
    began = time.monotonic()
    transformers.logging.set_verbosity_error()
    tokenizer = WhisperProcessor.from_pretrained(model_name, revision=revision).tokenizer
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        audio = list(pool.map(samples, [job["wav"] for job in jobs]))
    for job, sound in zip(jobs, audio):
        job["audio"] = sound
        # Room for twice what was said: a listener that loops on a sound it cannot place
        # stops there instead of writing 448 tokens of it.
        job["limit"] = 2 * len(tokenizer(job["said"], add_special_tokens=False).input_ids) + 4
    loaded = time.monotonic()

    # Batches of one language, of lines of like length, so that each batch's token limit fits.
    batches = []
    for language in ("en", "zh"):
        todo = sorted((j for j in jobs if j["language"] == language), key=lambda j: j["limit"])
        batches += [todo[start:start + BATCH] for start in range(0, len(todo), BATCH)]
    workers = max(1, os.cpu_count() // THREADS)
    with concurrent.futures.ProcessPoolExecutor(workers, mp_context=multiprocessing.get_context("spawn"),
                                                initializer=load, initargs=(model_name, revision)) as pool:
        done = [pool.submit(transcribe, b[0]["language"], [j["audio"] for j in b], max(j["limit"] for j in b))
                for b in batches]
        for batch, texts in zip(batches, done):
            for job, text in zip(batch, texts.result()):
                job["heard"] = text
    listened = time.monotonic()

    zh = [j for j in jobs if j["language"] == "zh"]
    for job, text in zip(zh, simplified([j["heard"] for j in zh])):
        job["heard"] = text
    totals = collections.OrderedDict()
    for voice in dict.fromkeys(j["voice"] for j in jobs):
        mine = sorted((j for j in jobs if j["voice"] == voice), key=lambda j: j["line"])
        errors = length = 0
        with open(os.path.join(out, f"{voice}.tsv"), "w", encoding="utf-8") as f:
            f.write("line\tsaid\theard\tsaid, scored\theard, scored\terrors\tlength\n")
            for job in mine:
                e, n, ref, hyp = score.score(job["said"], job["heard"], job["language"], tokenizer.normalize)
                errors, length = errors + e, length + n
                joiner = " " if job["language"] == "en" else ""
                f.write(f"{job['line']}\t{job['said']}\t{job['heard']}\t{joiner.join(ref)}\t{joiner.join(hyp)}"
                        f"\t{e}\t{n}\n")
        totals[voice] = {"errors": errors, "length": length, "lines": len(mine),
                         "seconds": sum(len(j["audio"]) for j in mine) / RATE}
    with open(os.path.join(out, "heard.json"), "w") as f:
        json.dump(totals, f)
    print(f"listener: {len(jobs)} files, {sum(len(j['audio']) for j in jobs) / RATE / 60:.1f} min of sound; "
          f"loading {loaded - began:.0f} s, transcribing {listened - loaded:.0f} s in {workers} processes of {THREADS} "
          "threads",
          file=sys.stderr)


if __name__ == "__main__":
    main()
