#!/usr/bin/env node
// Runs our engine benchmarks and the two peer engines on the same lists and requests, one after
// the other, for a number of rounds, and prints every figure with its ratio to the better peer of
// its round (the faster build and match, the leaner memory). The machine is shared and noisy, so
// only ratios within one round are compared; the load average is printed with each round.
//
//   node bench/compare-engines.mjs [--rounds 3] [--build build/release] [--before DIR]
//
// --before DIR also runs the two benchmark programs found in DIR (built from an earlier tree) in
// each round. The peers are the ones `scripts/setup --bench` installs into build/bench-peers;
// the lists come from the Debian package the bench README names.

import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const options = {
  rounds: 3,
  build: join(root, "build/release"),
  peers: join(root, "build/bench-peers"),
  lists:
    "/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/" +
    "uBlock0@raymondhill.net/assets/thirdparties/easylist",
  requests: join(root, "bench/data/requests.jsonl"),
  before: null,
};
for (let i = 2; i < process.argv.length; i += 2) {
  const name = process.argv[i].replace(/^--/, "");
  if (!(name in options) || i + 1 >= process.argv.length) {
    console.error(`usage: compare-engines.mjs [--${Object.keys(options).join(" X] [--")} X]`);
    process.exit(2);
  }
  options[name] = name === "rounds" ? Number(process.argv[i + 1]) : resolve(process.argv[i + 1]);
}

function run(program, args) {
  return execFileSync(program, args, { encoding: "utf8", maxBuffer: 1 << 24 });
}

// Our programs print "name value, name value" lines; the numbers are picked by their names.
function number(text, pattern) {
  const found = text.match(pattern);
  return found ? Number(found[1]) : NaN;
}

function ours(program) {
  const text = run(program, [options.requests]);
  return {
    build_ms: number(text, /^build_ms ([\d.]+)/m),
    median_us: number(text, /^match median_us ([\d.]+)/m),
    p99_us: number(text, /^match median_us [\d.]+, p99_us ([\d.]+)/m),
    request_median_us: number(text, /^request\+match median_us ([\d.]+)/m),
    request_p99_us: number(text, /^request\+match median_us [\d.]+, p99_us ([\d.]+)/m),
    cold_median_us: number(text, /^cosmetic cold median_us ([\d.]+)/m),
    cold_p99_us: number(text, /^cosmetic cold median_us [\d.]+, p99_us ([\d.]+)/m),
    warm_median_us: number(text, /^cosmetic warm median_us ([\d.]+)/m),
    warm_p99_us: number(text, /^cosmetic warm median_us [\d.]+, p99_us ([\d.]+)/m),
    rules_per_page: number(text, /^rules per page ([\d.]+)/m),
    blocked: number(text, /^blocked (\d+)/m),
    decisions: (text.match(/^decisions (\w+)/m) || [])[1],
    rss_mb: number(text, /^rss_mb ([\d.]+)/m),
  };
}

function peer(script) {
  const lists = ["easylist.txt", "easyprivacy.txt"].map((name) => join(options.lists, name));
  const text = run("node", [join(options.peers, script), options.requests, ...lists]);
  return JSON.parse(text.trim().split("\n").pop());
}

const fmt = (value, digits = 2) => (Number.isFinite(value) ? value.toFixed(digits) : "-");
const ratio = (value, best) => (Number.isFinite(value) && best > 0 ? value / best : NaN);

function row(name, figures, best) {
  const cells = [
    ["build ms", "build_ms", "build_ms", 0],
    ["median µs", "median_us", "median_us", 2],
    ["p99 µs", "p99_us", "p99_us", 1],
    ["rss MB", "rss_mb", "rss_mb", 0],
  ].map(([label, key, bestKey, digits]) => {
    const value = figures[key];
    if (!Number.isFinite(value)) return `${label} -`;
    return `${label} ${fmt(value, digits)} (${fmt(ratio(value, best[bestKey]))}×)`;
  });
  const blocked = Number.isFinite(figures.blocked) ? `blocked ${figures.blocked}` : "";
  const digest = figures.decisions ? ` decisions ${figures.decisions}` : "";
  console.log(`  ${name.padEnd(28)} ${cells.join("  ")}  ${blocked}${digest}`);
}

for (let round = 1; round <= options.rounds; ++round) {
  const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  const results = [];
  const component = ours(join(options.build, "bench/veq_engine_bench"));
  results.push(["TVEQEngine::MatchRequest", component]);
  const bare = ours(join(options.build, "bench/network_engine_bench"));
  results.push(["network engine, match", bare]);
  results.push([
    "network engine, request+match",
    { median_us: bare.request_median_us, p99_us: bare.request_p99_us },
  ]);
  let before = null;
  if (options.before) {
    before = ours(join(options.before, "veq_engine_bench"));
    results.push(["before: TVEQEngine", before]);
    results.push(["before: network engine", ours(join(options.before, "network_engine_bench"))]);
  }
  const peers = [
    ["@ghostery/adblocker", peer("peer-engine.mjs")],
    ["@gorhill/ubo-core", peer("peer-ubo.mjs")],
  ];
  const best = {};
  for (const key of ["build_ms", "median_us", "p99_us", "rss_mb"]) {
    best[key] = Math.min(...peers.map(([, figures]) => figures[key]));
  }
  const loadAfter = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  console.log(`round ${round} (load average ${load} before, ${loadAfter} after)`);
  for (const [name, figures] of [...results, ...peers]) row(name, figures, best);
  for (const [name, figures] of before ? [["", component], ["before", before]] : [["", component]]) {
    console.log(
      `  ${(name + " GetCosmeticResult").trim().padEnd(28)} cold median ${fmt(figures.cold_median_us, 1)} µs ` +
        `p99 ${fmt(figures.cold_p99_us, 1)}  warm median ${fmt(figures.warm_median_us, 1)} µs ` +
        `p99 ${fmt(figures.warm_p99_us, 1)}  rules per page ${fmt(figures.rules_per_page, 1)}`,
    );
  }
}
