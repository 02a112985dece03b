"""The upstream piper program (piper-tts, its Python API, as its command line uses it) as a peer
of bench_heard: the same figures as heard-timing, for one voice, at the voice's own rate. Run by
bench_heard in its venv under `taskset -c 0`.

    piper_peer.py MODEL WORD SENTENCE LINES OUTDIR

Prints `start_ms`, `word_ms`, `sentence_ms`, `line N MS SAMPLES CPU_S` (each line written to
OUTDIR/line-NNNN.wav), `sample_rate` and `peak_kb`, as heard-timing does.
"""

import json
import resource
import statistics
import sys
import time
import wave

import onnxruntime
from piper import PiperConfig, PiperVoice

WARM_RUNS = 5


def now_ms():
    return time.monotonic() * 1000


def first_chunk_ms(voice, text):
    """The time to the first sound piper yields for `text` (it yields a sentence at a time)."""
    began = now_ms()
    for _ in voice.synthesize(text):
        return now_ms() - began
    return now_ms() - began


def one_core_voice(model):
    """PiperVoice.load's voice, with one thread as the helper's: ONNX Runtime's own pool would
    pin a thread to every core, whatever taskset says."""
    options = onnxruntime.SessionOptions()
    options.intra_op_num_threads = options.inter_op_num_threads = 1
    with open(f"{model}.json", encoding="utf-8") as f:
        config = PiperConfig.from_dict(json.load(f))
    return PiperVoice(config=config, session=onnxruntime.InferenceSession(
        model, sess_options=options, providers=["CPUExecutionProvider"]))


def main():
    model, word, sentence, lines, out = sys.argv[1:6]
    began = now_ms()
    voice = one_core_voice(model)
    print(f"start_ms {now_ms() - began + first_chunk_ms(voice, word):.1f}")
    print(f"word_ms {statistics.median(first_chunk_ms(voice, word) for _ in range(WARM_RUNS)):.1f}")
    print(f"sentence_ms {statistics.median(first_chunk_ms(voice, sentence) for _ in range(WARM_RUNS)):.1f}")
    with open(lines, encoding="utf-8") as f:
        texts = [line.rstrip("\n") for line in f]
    for number, text in enumerate(texts, 1):
        began = now_ms()
        with wave.open(f"{out}/line-{number:04d}.wav", "wb") as wav:
            voice.synthesize_wav(text, wav)
            frames = wav.getnframes()
        print(f"line {number} {now_ms() - began:.1f} {frames} {time.process_time():.2f}")
    print(f"sample_rate {voice.config.sample_rate}")
    print(f"peak_kb {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}")


if __name__ == "__main__":
    main()
