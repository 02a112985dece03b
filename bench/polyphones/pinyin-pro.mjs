// Reads sentences (one a line) from a file and writes, for each, the tone-digit reading that
// pinyin-pro gives each of its code points (tab-separated; "-" where it gives none); the last
// line is the seconds the conversion took, without node's start or the package's load.
// Run by bench_polyphones only, on the package it fetched and checked.
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";

const [packageDir, source, target] = process.argv.slice(2);
const { pinyin } = createRequire(import.meta.url)(packageDir);
const lines = readFileSync(source, "utf8").split("\n");
if (lines.at(-1) === "") lines.pop();
const start = process.hrtime.bigint();
const readings = lines.map((line) => pinyin(line, { type: "array", toneType: "num" }));
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
const out = lines.map((line, i) => {
    const chars = Array.from(line);
    const got = readings[i];
    // One entry per code point (the character itself where it is no Han one); "-" for all when
    // the counts disagree.
    return got.length === chars.length ? got.join("\t") : chars.map(() => "-").join("\t");
});
writeFileSync(target, out.join("\n") + "\n" + seconds + "\n");
