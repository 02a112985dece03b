#!/usr/bin/python3
"""get_polyphones_test.py TOOL — fayin-get-polyphones as a user runs it: the real g2pM wheel
from the package index made into polyphones.net, whose network, run here in plain Python,
reads polyphones in real sentences as g2pM reads them; and, on small wheels made here, every
way a wheel is refused (a wrong sum, a pickle that asks for anything but numpy's array names,
weights that do not fit) leaving an earlier copy as it was."""
import contextlib
import importlib.machinery
import importlib.util
import io
import math
import os
import pickle
import struct
import subprocess
import sys
import tempfile
import types
import unittest
import urllib.request
import zipfile

# scripts/test's copy, made by the command from the same wheel, where there is one.
FETCHED = os.environ.get("FAYIN_TEST_POLYPHONE_NET", "")
FETCHED = FETCHED if os.path.isfile(FETCHED) else None
TOOL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "tools", "fayin-get-polyphones"))


def load_tool():
    loader = importlib.machinery.SourceFileLoader("fayin_get_polyphones", TOOL)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


tool = load_tool()


def run(*args, env=None, cwd=None):
    environment = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    environment.update(env or {})
    return subprocess.run([sys.executable, TOOL, *args], env=environment, cwd=cwd,
                          capture_output=True, text=True, timeout=300)


class Net:
    """polyphones.net read field by field; every byte must be accounted for."""

    def __init__(self, data):
        self.data, self.at = data, 0
        assert self.take(8) == b"FYPNET1\n"
        (self.V, self.E, self.H, self.F, self.C, M, P,
         self.unk, self.bos, self.eos) = self.u32(10)
        self.rows = dict(tuple(self.u32(2)) for _ in range(M))
        self.codes = list(self.rows)
        self.classes = [self.take(self.take(1)[0]).decode("ascii") for _ in range(self.C)]
        self.polyphones = {}
        for _ in range(P):
            code, n = self.u32(2)
            self.polyphones[code] = self.u32(n)
        V, E, H, F, C = self.V, self.E, self.H, self.F, self.C
        self.embedding = self.matrix(V, E)
        self.forward = (self.matrix(4 * H, E), self.matrix(4 * H, H), self.vector(4 * H))
        self.backward = (self.matrix(4 * H, E), self.matrix(4 * H, H), self.vector(4 * H))
        self.hidden = (self.matrix(F, 2 * H), self.vector(F))
        self.logits = (self.matrix(C, F), self.vector(C))
        assert self.at == len(data), f"{len(data) - self.at} bytes after the last array"

    def take(self, n):
        assert self.at + n <= len(self.data), "the file ends early"
        self.at += n
        return self.data[self.at - n:self.at]

    def u32(self, n):
        return list(struct.unpack(f"<{n}I", self.take(4 * n)))

    def vector(self, n):
        return list(struct.unpack(f"<{n}f", self.take(4 * n)))

    def matrix(self, rows, columns):
        flat = self.vector(rows * columns)
        return [flat[r * columns:(r + 1) * columns] for r in range(rows)]

    def read(self, sentence, index):
        """The reading of sentence[index], computed as g2pM's predict() does."""
        ids = [self.bos] + [self.rows.get(ord(c), self.unk) for c in sentence] + [self.eos]
        xs = [self.embedding[i] for i in ids]
        fw = self.lstm(xs, self.forward)
        bw = self.lstm(xs[::-1], self.backward)[::-1]
        at = index + 1
        (w0, b0), (w1, b1) = self.hidden, self.logits
        hidden = [max(0.0, v) for v in affine(w0, fw[at] + bw[at], b0)]
        scores = affine(w1, hidden, b1)
        return self.classes[scores.index(max(scores))]

    def lstm(self, xs, weights):
        w_ih, w_hh, bias = weights
        H = self.H
        h, c, out = [0.0] * H, [0.0] * H, []
        for x in xs:
            g = [a + b for a, b in zip(affine(w_ih, x, bias), affine(w_hh, h, [0.0] * 4 * H))]
            i, f = [sigmoid(v) for v in g[:H]], [sigmoid(v) for v in g[H:2 * H]]
            cell, o = [math.tanh(v) for v in g[2 * H:3 * H]], [sigmoid(v) for v in g[3 * H:]]
            c = [fk * ck + ik * gk for fk, ck, ik, gk in zip(f, c, i, cell)]
            h = [ok * math.tanh(ck) for ok, ck in zip(o, c)]
            out.append(h)
        return out


def affine(weight, x, bias):
    return [sum(w * v for w, v in zip(row, x)) + b for row, b in zip(weight, bias)]


def sigmoid(v):
    return 1.0 / (1.0 + math.exp(-v))


# Sentences of several lengths and g2pM 0.1.2.5's readings of their polyphonic characters, as
# its own G2pM()(sentence) returned them (numpy 2.4): right or wrong, the same network must
# give the same (这条河很长 and 去银行 are among g2pM's errors).
READINGS = [
    ("银行", "hang2"),
    ("行走", "xing2"),
    ("他在银行工作。", "hang2 zuo4"),
    ("我们一起去银行取钱吧。", "xing2 ba5"),
    ("这条河很长。", "zhang3"),
    ("他的头发长得很快，已经很长了。", "de5 tou2 fa1 chang2 de2 chang2 le5"),
    ("他每天都很快乐。", "dou1 le4"),
    ("音乐会在晚上八点开始，请大家准时到场。", "yue4 hui4 shang4 da4 chang3"),
    ("请你重新写一遍。", "chong2"),
    ("这件事很重要。", "zhong4 yao4"),
    ("在这家银行里，行长亲自接待了我们。", "xing2 xing2 chang2 qin1 dai4 le5"),
    ("这条路不好走，我们一步一步慢慢行走。", "hao3 xing2"),
    ("这个问题还要再讨论一下，大家都觉得不好办。", "hai2 yao4 lun4 da4 dou1 jue2 de2 hao3"),
]


def the_real_wheel():
    with urllib.request.urlopen(tool.WHEEL_URL, timeout=60) as reply:
        return reply.read()


@contextlib.contextmanager
def numpy_names():
    """Stand-ins at numpy's module names, so that pickle writes what numpy's own pickles hold."""
    names = ["numpy", "numpy.core", "numpy.core.multiarray"]
    saved = {name: sys.modules.get(name) for name in names}
    numpy, core, multiarray = (types.ModuleType(name) for name in names)

    def _reconstruct(*args):
        raise AssertionError("never called while pickling")

    class ndarray:
        pass

    class dtype:
        pass

    for thing, module in ((_reconstruct, multiarray), (ndarray, numpy), (dtype, numpy)):
        thing.__module__, thing.__qualname__ = module.__name__, thing.__name__
        setattr(module, thing.__name__, thing)
    numpy.core, core.multiarray = core, multiarray
    sys.modules.update(zip(names, (numpy, core, multiarray)))
    try:
        yield _reconstruct, ndarray, dtype
    finally:
        for name, module in saved.items():
            if module is None:
                sys.modules.pop(name, None)
            else:
                sys.modules[name] = module


class F32:
    """An array as numpy pickles it: shape, dtype and the raw bytes."""

    def __init__(self, shape, values, code="f4", order="<"):
        self.shape, self.code, self.order = shape, code, order
        self.raw = struct.pack(f"{order}{len(values)}{'d' if code == 'f8' else 'f'}", *values)


def numpy_pickle(obj):
    with numpy_names() as (reconstruct, ndarray, dtype):
        class Pickler(pickle.Pickler):
            def reducer_override(self, thing):
                if isinstance(thing, F32):
                    kind = Kind(thing.code, thing.order)
                    return reconstruct, (ndarray, (0,), b"b"), (1, thing.shape, kind, False, thing.raw)
                if isinstance(thing, Kind):
                    return dtype, (thing.code, False, True), (3, thing.order, None, None, None, -1, -1, 0)
                if isinstance(thing, Rebuild):
                    return reconstruct, ({"dtype": dtype, "ndarray": ndarray}[thing.cls], *thing.args)
                return NotImplemented

        out = io.BytesIO()
        Pickler(out, protocol=3).dump(obj)
        return out.getvalue()


class Kind:
    def __init__(self, code, order):
        self.code, self.order = code, order


class Rebuild:
    """numpy's _reconstruct called on the numpy class of that name."""

    def __init__(self, cls, *args):
        self.cls, self.args = cls, args


def counting(n, start=0.0):
    return [start + k / 8 for k in range(n)]


def small_weights(V=6, E=2, H=1, F=2, C=3):
    weights = {
        "embedding.weight": F32((V, E), counting(V * E)),
        "logit_layer.0.weight": F32((F, 2 * H), counting(F * 2 * H)),
        "logit_layer.0.bias": F32((F,), counting(F)),
        "logit_layer.2.weight": F32((C, F), counting(C * F)),
        "logit_layer.2.bias": F32((C,), counting(C)),
    }
    for suffix, start in (("", 0.0), ("_reverse", 10.0)):
        weights["lstm.weight_ih_l0" + suffix] = F32((4 * H, E), counting(4 * H * E, start))
        weights["lstm.weight_hh_l0" + suffix] = F32((4 * H, H), counting(4 * H * H, start))
        weights["lstm.bias_ih_l0" + suffix] = F32((4 * H,), counting(4 * H, start))
        weights["lstm.bias_hh_l0" + suffix] = F32((4 * H,), [0.5] * 4 * H)
    return weights


SMALL_CHARS = {"<PAD>": 0, "<UNK>": 1, "\uC2DC": 2, "\uB05D": 3, "行": 4, "绿": 5, "<S>": 1}
SMALL_CLASSES = {"hang2": 0, "xing2": 1, "lu:4": 2}
# 行's last two readings repeat one or are no class; 了 has readings, but none a class.
SMALL_CEDICT = {"行": ["xing2", "hang2", "xing2", "hang4"], "绿": ["lu:4", "lv4"], "了": ["le5", "liao3"],
                "A": ["a"]}


def small_wheel(weights=None, chars=None, classes=None, cedict=None, raw=None, whole=None):
    if whole is not None:
        return whole
    members = {
        "g2pM/np_ckpt.pkl": numpy_pickle(small_weights() if weights is None else weights),
        "g2pM/char2idx.pkl": pickle.dumps(SMALL_CHARS if chars is None else chars, protocol=3),
        "g2pM/class2idx.pkl": pickle.dumps(SMALL_CLASSES if classes is None else classes, protocol=3),
        "g2pM/digest_cedict.pkl": pickle.dumps(SMALL_CEDICT if cedict is None else cedict, protocol=3),
    }
    members.update(raw or {})
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as wheel:
        for name, data in members.items():
            if data is not None:
                wheel.writestr(name, data)
    return out.getvalue()


class Shell:
    """Pickles the reduce of an outside callable: what a tampered wheel would hold."""

    def __init__(self, call, *args):
        self.call, self.args = call, args

    def __reduce__(self):
        return self.call, self.args


class RealWheel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.wheel = os.path.join(cls.tmp, tool.WHEEL)
        try:
            data = the_real_wheel()
        except OSError as error:
            if FETCHED:
                raise  # scripts/test fetched the wheel, so the index is there
            raise unittest.SkipTest(f"the package index is not reachable ({error})")
        with open(cls.wheel, "wb") as f:
            f.write(data)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.tmp])

    def test_the_wheel_as_a_user_gets_it_makes_a_network_that_reads_as_g2pm(self):
        home = os.path.join(self.tmp, "home")
        # Fetched by the command itself, into the default folder (a relative XDG_DATA_HOME is
        # not one); and from the wheel a user downloaded.
        fetched = run(env={"HOME": home, "XDG_DATA_HOME": "relative/data"}, cwd=self.tmp)
        self.assertEqual(fetched.returncode, 0, fetched.stderr)
        self.assertIn("Apache License 2.0", fetched.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "relative")))
        given = os.path.join(self.tmp, "given")
        local = run("--quiet", "--wheel", self.wheel, "--dir", given)
        self.assertEqual((local.returncode, local.stdout, local.stderr), (0, "", ""))
        with open(os.path.join(home, ".local/share/fayin/mandarin/polyphones.net"), "rb") as f:
            data = f.read()
        with open(os.path.join(given, "polyphones.net"), "rb") as f:
            self.assertEqual(f.read(), data)
        if FETCHED:
            with open(FETCHED, "rb") as f:
                self.assertEqual(f.read(), data, "scripts/test's copy differs from a fresh one")
        self.assertEqual(sorted(os.listdir(given)), ["polyphones.net"])

        net = Net(data)
        self.assertEqual((net.V, net.E, net.H, net.F, net.C), (5398, 64, 32, 32, 876))
        self.assertEqual((net.unk, net.bos, net.eos), (1, 2, 3))
        self.assertEqual(net.codes, sorted(set(net.codes)))
        self.assertTrue(all(row < net.V for row in net.rows.values()))
        self.assertEqual(len(net.rows), 5394)  # every character but the start and end tokens
        self.assertNotIn(0xC2DC, net.rows)
        self.assertIn("lv4", net.classes)  # CEDICT's lu:4
        self.assertEqual(list(net.polyphones), sorted(net.polyphones))
        for code, known in net.polyphones.items():
            self.assertGreaterEqual(len(known), 2, chr(code))
            self.assertEqual(len(set(known)), len(known), chr(code))
        self.assertEqual([net.classes[k] for k in net.polyphones[ord("行")]][:2], ["xing2", "hang2"])

        for sentence, expected in READINGS:
            with self.subTest(sentence):
                marked = [i for i, c in enumerate(sentence) if ord(c) in net.polyphones]
                got = [net.read(sentence, i) for i in marked]
                self.assertEqual(" ".join(got), expected)
                for i, text in zip(marked, got):
                    self.assertIn(net.classes.index(text), net.polyphones[ord(sentence[i])], sentence[i])

        # A later run from a wheel that is not the one pinned leaves this copy as it was.
        with open(self.wheel, "rb") as f:
            changed = bytearray(f.read())
        changed[len(changed) // 2] ^= 1
        bad = os.path.join(self.tmp, "changed.whl")
        with open(bad, "wb") as f:
            f.write(changed)
        refused = run("--wheel", bad, "--dir", given)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("not the 9e920b82", refused.stderr)
        with open(os.path.join(given, "polyphones.net"), "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(sorted(os.listdir(given)), ["polyphones.net"])


class Refused(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.tmp]))

    def test_a_wheel_that_is_not_the_pinned_one_installs_nothing(self):
        earlier = os.path.join(self.tmp, "earlier")
        os.makedirs(earlier)
        with open(os.path.join(earlier, "polyphones.net"), "wb") as f:
            f.write(b"an earlier copy")
        cases = [
            # the wheel given, the part of what the user is told
            ("other bytes of the right size", os.urandom(tool.WHEEL_SIZE), "has SHA-256 "),
            ("a small wheel that converts", small_wheel(), f"not the {tool.WHEEL_SIZE:,} of"),
            ("one byte more", bytes(tool.WHEEL_SIZE + 1), f"not the {tool.WHEEL_SIZE:,} of"),
            ("empty", b"", "has 0 bytes"),
            ("missing", None, "cannot read"),
        ]
        for what, data, message in cases:
            with self.subTest(what):
                wheel = os.path.join(self.tmp, "g2pM.whl")
                if data is None:
                    os.unlink(wheel)
                else:
                    with open(wheel, "wb") as f:
                        f.write(data)
                for folder in (os.path.join(self.tmp, "new"), earlier):
                    result = run("--wheel", wheel, "--dir", folder)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(result.stderr.count("\n"), 1, "one line, no traceback")
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "new")))
                self.assertEqual(os.listdir(earlier), ["polyphones.net"])
                with open(os.path.join(earlier, "polyphones.net"), "rb") as f:
                    self.assertEqual(f.read(), b"an earlier copy")

    def test_an_index_out_of_reach_is_named_and_keeps_the_earlier_copy(self):
        with open(os.path.join(self.tmp, "polyphones.net"), "wb") as f:
            f.write(b"an earlier copy")
        # Nothing listens on the discard port: what a user without a connection gets.
        result = run("--dir", self.tmp, env={"https_proxy": "http://127.0.0.1:9", "no_proxy": ""})
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(f"could not fetch {tool.WHEEL}", result.stderr)
        self.assertIn("--wheel", result.stderr)
        self.assertEqual(os.listdir(self.tmp), ["polyphones.net"])
        with open(os.path.join(self.tmp, "polyphones.net"), "rb") as f:
            self.assertEqual(f.read(), b"an earlier copy")

    def test_pickles_that_ask_for_anything_else_are_refused_unrun(self):
        marker = os.path.join(self.tmp, "ran")
        weights = small_weights()
        cases = [
            # the member, what its pickle holds, the name the refusal gives
            ("np_ckpt", {**weights, "x": Shell(os.system, f"touch {marker}")}, f"{os.system.__module__}.system"),
            ("char2idx", Shell(eval, f"open({marker!r}, 'w')"), "builtins.eval"),
            ("digest_cedict", {"行": Shell(getattr, "", "join")}, "builtins.getattr"),
            # numpy's own name, asked to rebuild something other than an array
            ("np_ckpt", {**weights, "x": Rebuild("dtype", (0,), b"b")}, "something other than an ndarray"),
        ]
        for member, content, name in cases:
            with self.subTest(member=member, name=name):
                data = numpy_pickle(content) if member == "np_ckpt" else pickle.dumps(content, protocol=3)
                with self.assertRaises(tool.Failure) as refusal:
                    tool.convert(small_wheel(raw={f"g2pM/{member}.pkl": data}))
                self.assertIn(f"g2pM/{member}.pkl in the wheel is refused", str(refusal.exception))
                self.assertIn(name, str(refusal.exception))
                self.assertFalse(os.path.exists(marker))

    def test_weights_and_tables_that_do_not_fit_are_refused(self):
        def weights(**changed):
            return {**small_weights(), **changed}

        nan = counting(6)
        nan[3] = math.nan
        cases = [
            ("a weight not finite", dict(weights=weights(**{"logit_layer.2.weight": F32((3, 2), nan)})),
             "logit_layer.2.weight holds a value that is not finite"),
            ("biases summing past float32", dict(weights=weights(**{
                "lstm.bias_ih_l0": F32((4,), [3e38] * 4), "lstm.bias_hh_l0": F32((4,), [3e38] * 4)})),
             "lstm.bias_ih_l0 + lstm.bias_hh_l0 is not finite"),
            ("float64", dict(weights=weights(**{"logit_layer.0.bias": F32((2,), [0, 0], "f8")})),
             "logit_layer.0.bias is not a little-endian float32"),
            ("big-endian", dict(weights=weights(**{"logit_layer.0.bias": F32((2,), [0, 0], order=">")})),
             "logit_layer.0.bias is not a little-endian float32"),
            ("a shape that does not fit", dict(weights=weights(**{"lstm.weight_ih_l0_reverse": F32((4, 3), counting(12))})),
             "lstm.weight_ih_l0_reverse has shape (4, 3), not (4, 2)"),
            ("a tensor missing", dict(weights={k: v for k, v in small_weights().items() if k != "lstm.bias_hh_l0"}),
             "has no array lstm.bias_hh_l0"),
            ("fewer classes than logits", dict(classes={"hang2": 0, "xing2": 1}),
             "does not number 3 readings 0 to 2"),
            ("a reading with no tone", dict(classes={"hang2": 0, "xing": 1, "lu:4": 2}),
             "reading 'xing' is not tone-digit pinyin"),
            ("a reading not ASCII", dict(classes={"hang2": 0, "xíng2": 1, "lu:4": 2}),
             "reading 'xíng2' is not tone-digit pinyin"),
            ("a reading twice once u: is v", dict(classes={"hang2": 0, "lv4": 1, "lu:4": 2}),
             "names a reading twice"),
            ("a row past the embedding", dict(chars={**SMALL_CHARS, "绿": 6}), "rows below 6"),
            ("no end token", dict(chars={k: v for k, v in SMALL_CHARS.items() if k != "\uB05D"}),
             "no row for \uB05D"),
            ("a member missing", dict(raw={"g2pM/digest_cedict.pkl": None}), "has no g2pM/digest_cedict.pkl"),
            ("a member cut short", dict(raw={"g2pM/char2idx.pkl": pickle.dumps(SMALL_CHARS)[:-9]}),
             "g2pM/char2idx.pkl in the wheel is not a pickle this command reads"),
            ("not a zip archive", dict(raw=None, whole=b"PK\x03\x04 not really"), "not a zip archive"),
        ]
        for what, parts, message in cases:
            with self.subTest(what):
                with self.assertRaises(tool.Failure) as refusal:
                    tool.convert(small_wheel(**parts))
                self.assertIn(message, str(refusal.exception))

    def test_the_file_holds_exactly_the_fields_in_order(self):
        net = Net(tool.convert(small_wheel()))
        self.assertEqual((net.V, net.E, net.H, net.F, net.C, net.unk, net.bos, net.eos), (6, 2, 1, 2, 3, 1, 2, 3))
        # Single characters only, the start and end tokens left out, by code point.
        self.assertEqual(net.rows, {ord("绿"): 5, ord("行"): 4})
        self.assertEqual(net.codes, [ord("绿"), ord("行")])
        self.assertEqual(net.classes, ["hang2", "xing2", "lv4"])
        # In CEDICT's order without repeats; 绿's two spellings are one class, 了's none.
        self.assertEqual(net.polyphones, {ord("行"): [1, 0]})
        # The two biases of each direction summed.
        self.assertEqual(net.forward[2], [k / 8 + 0.5 for k in range(4)])
        self.assertEqual(net.backward[2], [10 + k / 8 + 0.5 for k in range(4)])
        self.assertEqual(net.embedding[5], [10 / 8, 11 / 8])
        self.assertEqual(net.backward[0][3], [10 + 6 / 8, 10 + 7 / 8])
        self.assertEqual(net.logits[0][2], [4 / 8, 5 / 8])


if __name__ == "__main__":
    unittest.main(verbosity=2)
