// Reads sentences (one a line) from a file and writes, for each, the tone-digit reading that
// pinyin-pro gives each of its code points (tab-separated; "-" where it gives none); the last two
// lines are the seconds the package took to load (with one warm-up sentence) and the seconds
// the conversion took, without node's start.
// Run by bench_polyphones only, on the package it fetched and checked.
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";

const [packageDir, source, target] = process.argv.slice(2);
const lines = readFileSync(source, "utf8").split("\n");
if (lines.at(-1) === "") lines.pop();
const loadStart = process.hrtime.bigint();
const { pinyin } = createRequire(import.meta.url)(packageDir);
pinyin("银行行长说：一样。", { type: "array", toneType: "num" });
const start = process.hrtime.bigint();
const loadSeconds = Number(start - loadStart) / 1e9;
const readings = lines.map((line) => pinyin(line, { type: "array", toneType: "num" }));
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
const out = lines.map((line, i) => {
    const chars = Array.from(line);
    const got = readings[i];
    // One entry per code point (the character itself where it is no Han one); "-" for all when
    // the counts disagree.
    return got.length === chars.length ? got.join("\t") : chars.map(() => "-").join("\t");
});
writeFileSync(target, out.join("\n") + "\n" + loadSeconds + "\n" + seconds + "\n");
