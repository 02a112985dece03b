#!/usr/bin/env python3
"""The polyphone teacher: a pretrained Chinese encoder fine-tuned to choose a character's reading
from its sentence, as g2pW does (the character's hidden state, then a classifier over all
readings, masked to that character's candidates). It runs at training time only, to label running
text for the helper's compact model (train_polyphones.py); the helper never loads it.

    teacher.py train --data CPP --table mandarin.lex -o DIR     fine-tune on the design part
    teacher.py eval  --data CPP -m DIR                          score it on the held-out part
    teacher.py label -m DIR TEXT... -o LABELS                   label every candidate in TEXT

Needs torch and transformers (see requirements-train.txt); the encoder comes from the model hub
by name (bert-base-chinese, Apache-2.0). A character's candidates are the readings the design
part labels it with and those the word table gives it in its words; the teacher labels only the
characters of the design part that have two or more.
"""

import argparse
import json
import os
import random
import sys
import time
from collections import defaultdict

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cppdata  # noqa: E402

ENCODER = "bert-base-chinese"
HALF = 24  # characters either side of the one read
SETTINGS = dict(epochs=2, batch=32, lr=5e-5, seed=1)


def table_readings(path):
    """Each character's readings in the word table (alone and in its words)."""
    out = defaultdict(set)
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 2:
                continue
            syllables = fields[1].split()
            if len(syllables) == len(fields[0]):
                for c, s in zip(fields[0], syllables):
                    if cppdata.is_han(c) and s[:-1] != "r":
                        out[c].add(s)
    return out


def candidates_of(design, table):
    seen = defaultdict(set)
    for e in design:
        seen[e.char].add(e.label)
    return {c: sorted(r | table.get(c, set())) for c, r in seen.items() if len(r | table.get(c, set())) > 1}


class Teacher:
    def __init__(self, torch, encoder, tokenizer, classes, candidates):
        self.torch = torch
        self.encoder = encoder
        self.tokenizer = tokenizer
        self.classes = classes
        self.index = {r: k for k, r in enumerate(classes)}
        self.candidates = candidates
        self.head = torch.nn.Linear(encoder.config.hidden_size, len(classes))
        self.unk = tokenizer.unk_token_id

    def ids(self, text):
        """One token per code point, so that a character's place is its index (+1 for [CLS])."""
        vocab = self.tokenizer.vocab
        return [vocab.get(c, vocab.get(c.lower(), self.unk)) for c in text]

    def window(self, text, index):
        lo = max(0, index - HALF)
        return self.ids(text[lo:index + HALF + 1]), index - lo

    def mask(self, chars):
        m = self.torch.full((len(chars), len(self.classes)), float("-inf"))
        for k, c in enumerate(chars):
            for r in self.candidates[c]:
                m[k, self.index[r]] = 0.0
        return m

    def logits(self, windows, places, chars):
        torch = self.torch
        width = max(len(w) for w in windows) + 2
        ids = torch.zeros((len(windows), width), dtype=torch.long)
        att = torch.zeros((len(windows), width), dtype=torch.long)
        for k, w in enumerate(windows):
            row = [self.tokenizer.cls_token_id] + w + [self.tokenizer.sep_token_id]
            ids[k, :len(row)] = torch.tensor(row)
            att[k, :len(row)] = 1
        hidden = self.encoder(input_ids=ids, attention_mask=att).last_hidden_state
        at = torch.tensor([p + 1 for p in places])
        picked = hidden[torch.arange(len(windows)), at]
        return self.head(picked) + self.mask(chars)

    def predict(self, items, batch=64):
        """items: (text, index); the reading of each."""
        out = []
        with self.torch.no_grad():
            for b in range(0, len(items), batch):
                chunk = items[b:b + batch]
                ws = [self.window(t, i) for t, i in chunk]
                lg = self.logits([w for w, _ in ws], [p for _, p in ws], [t[i] for t, i in chunk])
                out.extend(self.classes[k] for k in lg.argmax(dim=1).tolist())
        return out

    def save(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.encoder.save_pretrained(folder)
        self.tokenizer.save_pretrained(folder)
        self.torch.save(self.head.state_dict(), os.path.join(folder, "head.pt"))
        with open(os.path.join(folder, "readings.json"), "w", encoding="utf-8") as f:
            json.dump({"classes": self.classes, "candidates": self.candidates}, f, ensure_ascii=False)


def load_teacher(folder):
    import torch
    from transformers import AutoModel, AutoTokenizer
    with open(os.path.join(folder, "readings.json"), encoding="utf-8") as f:
        meta = json.load(f)
    t = Teacher(torch, AutoModel.from_pretrained(folder), AutoTokenizer.from_pretrained(folder),
                meta["classes"], meta["candidates"])
    t.head.load_state_dict(torch.load(os.path.join(folder, "head.pt")))
    t.encoder.eval()
    return t


def train(args):
    import torch
    from transformers import AutoModel, AutoTokenizer
    torch.manual_seed(SETTINGS["seed"])
    random.seed(SETTINGS["seed"])
    design, _ = cppdata.split(cppdata.load(args.data))
    candidates = candidates_of(design, table_readings(args.table))
    classes = sorted({r for rs in candidates.values() for r in rs})
    teacher = Teacher(torch, AutoModel.from_pretrained(args.encoder), AutoTokenizer.from_pretrained(args.encoder),
                      classes, candidates)
    examples = [e for e in design if e.char in candidates]
    params = list(teacher.encoder.parameters()) + list(teacher.head.parameters())
    opt = torch.optim.AdamW(params, lr=SETTINGS["lr"], weight_decay=0.01)
    steps = SETTINGS["epochs"] * ((len(examples) + SETTINGS["batch"] - 1) // SETTINGS["batch"])
    sched = torch.optim.lr_scheduler.LambdaLR(opt, lambda s: min(1.0, (s + 1) / (0.1 * steps)) * max(0.0, 1 - s / steps))
    start, step = time.time(), 0
    teacher.encoder.train()
    for epoch in range(SETTINGS["epochs"]):
        random.shuffle(examples)
        for b in range(0, len(examples), SETTINGS["batch"]):
            chunk = examples[b:b + SETTINGS["batch"]]
            ws = [teacher.window(e.text, e.index) for e in chunk]
            lg = teacher.logits([w for w, _ in ws], [p for _, p in ws], [e.char for e in chunk])
            gold = torch.tensor([teacher.index[e.label] for e in chunk])
            loss = torch.nn.functional.cross_entropy(lg, gold)
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(params, 1.0)
            opt.step()
            sched.step()
            step += 1
            if step % 20 == 0:
                print("epoch %d step %d/%d loss %.4f %.0f s" % (epoch, step, steps, loss.item(), time.time() - start),
                      file=sys.stderr, flush=True)
    teacher.encoder.eval()
    teacher.save(args.output)
    print("trained on %d sentences in %.0f s" % (len(examples), time.time() - start))


def evaluate(args):
    teacher = load_teacher(args.model)
    design, held = cppdata.split(cppdata.load(args.data))
    part = held if not args.design else design
    start = time.time()
    got = teacher.predict([(e.text, e.index) for e in part if e.char in teacher.candidates])
    it = iter(got)
    # A character with one candidate takes it; one the design part never shows is left unread.
    table = table_readings(args.table)
    single = {e.char: e.label for e in design}
    readings = [next(it) if e.char in teacher.candidates else
                single.get(e.char) or next(iter(table.get(e.char, {""}))) for e in part]
    t = cppdata.tally(part, readings)
    print("teacher on the %s part: %d sentences, strict %.2f %%, lenient %.2f %% (%.0f s)"
          % ("design" if args.design else "held-out", t["n"], t["strict"], t["lenient"], time.time() - start))


def pieces(line, core=2 * HALF):
    """(start, end, first, last) windows covering a line: each reads the characters first..last-1
    with up to HALF // 2 characters of context either side beyond them."""
    if len(line) <= core + HALF:
        return [(0, len(line), 0, len(line))]
    out, at, margin = [], 0, HALF // 2
    while at < len(line):
        end = min(len(line), at + core - 2 * margin)
        out.append((max(0, at - margin), min(len(line), end + margin), at, end))
        at = end
    return out


def label(args):
    """Every candidate character of each line of the texts, as LINE<TAB>INDEX<TAB>READING; one
    pass of the encoder reads all of a window's candidates."""
    teacher = load_teacher(args.model)
    torch = teacher.torch
    jobs = []  # (line, window start, window end, [indices])
    for path in args.texts:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                for start, end, first, last in pieces(line):
                    found = [k for k in range(first, last) if line[k] in teacher.candidates]
                    if found:
                        jobs.append((line, start, end, found))
    jobs.sort(key=lambda j: j[2] - j[1])
    began, done = time.time(), 0
    with open(args.output, "w", encoding="utf-8") as out, torch.no_grad():
        for b in range(0, len(jobs), 64):
            chunk = jobs[b:b + 64]
            width = max(e - s for _, s, e, _ in chunk) + 2
            ids = torch.zeros((len(chunk), width), dtype=torch.long)
            att = torch.zeros((len(chunk), width), dtype=torch.long)
            for k, (line, s, e, _) in enumerate(chunk):
                row = [teacher.tokenizer.cls_token_id] + teacher.ids(line[s:e]) + [teacher.tokenizer.sep_token_id]
                ids[k, :len(row)] = torch.tensor(row)
                att[k, :len(row)] = 1
            hidden = teacher.encoder(input_ids=ids, attention_mask=att).last_hidden_state
            rows = [k for k, j in enumerate(chunk) for _ in j[3]]
            places = [i - j[1] + 1 for j in chunk for i in j[3]]
            chars = [j[0][i] for j in chunk for i in j[3]]
            lg = teacher.head(hidden[torch.tensor(rows), torch.tensor(places)]) + teacher.mask(chars)
            best = iter(lg.argmax(dim=1).tolist())
            for line, _, _, found in chunk:
                for i in found:
                    out.write("%s\t%d\t%s\n" % (line, i, teacher.classes[next(best)]))
            done += len(chunk)
            if b % (64 * 50) == 0:
                print("%d/%d windows, %.0f s" % (done, len(jobs), time.time() - began), file=sys.stderr, flush=True)
    print("labelled %d windows in %.0f s" % (len(jobs), time.time() - began))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="command", required=True)
    t = sub.add_parser("train")
    t.add_argument("--data", required=True)
    t.add_argument("--table", required=True)
    t.add_argument("--encoder", default=ENCODER)
    t.add_argument("-o", "--output", required=True)
    e = sub.add_parser("eval")
    e.add_argument("--data", required=True)
    e.add_argument("-m", "--model", required=True)
    e.add_argument("--table", required=True)
    e.add_argument("--design", action="store_true")
    lb = sub.add_parser("label")
    lb.add_argument("-m", "--model", required=True)
    lb.add_argument("texts", nargs="+")
    lb.add_argument("-o", "--output", required=True)
    args = ap.parse_args()
    try:
        {"train": train, "eval": evaluate, "label": label}[args.command](args)
    except cppdata.DataError as e:
        sys.exit("teacher.py: %s" % e)


if __name__ == "__main__":
    main()
