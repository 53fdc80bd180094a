// Writes the code editor's web reference table (../../web_tables.txt) from the two pinned
// data packages of package.json: `npm ci` here, then `node gen.mjs > ../../web_tables.txt`.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const here = dirname(fileURLToPath(import.meta.url));
const load = (p) => JSON.parse(readFileSync(join(here, "node_modules", p), "utf8"));
const bcdPkg = load("@mdn/browser-compat-data/package.json");
const mdnPkg = load("mdn-data/package.json");
const bcd = load("@mdn/browser-compat-data/data.json");
const mdnProps = load("mdn-data/css/properties.json");
const mdnSyntaxes = load("mdn-data/css/syntaxes.json");
const mdnSelectors = load("mdn-data/css/selectors.json");
const mdnFunctions = load("mdn-data/css/functions.json");
const mdnAtRules = load("mdn-data/css/at-rules.json");
const inheritance = load("mdn-data/api/inheritance.json");

const byBytes = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
const sorted = (xs) => [...new Set(xs)].sort(byBytes);
const status = (node) => (node && node.__compat && node.__compat.status) || {};
// Current and on the standards track. Static members are written "NAME_static"; other
// names holding "_" are variants (events, types of a value) and "@@" ones symbols.
const current = (node) => !status(node).deprecated && !!status(node).standard_track;
const features = (node) =>
  Object.keys(node)
    .filter((k) => k !== "__compat" && current(node[k]))
    .map((k) => (k.endsWith("_static") ? k.slice(0, -7) : k))
    .filter((k) => /^[A-Za-z$][A-Za-z0-9$-]*$/.test(k));

const rows = [];
const row = (kind, name, list) => rows.push(`${kind}\t${name}\t${list.join(" ")}`);

// HTML elements with their own attributes, the global and the event-handler attributes.
const elements = bcd.html.elements;
for (const name of sorted(features(elements))) row("E", name, sorted(features(elements[name])));
row("G", "", sorted(features(bcd.html.global_attributes)));
const events = new Set();
for (const iface of ["Element", "HTMLElement", "Window", "Document"])
  for (const k of Object.keys(bcd.api[iface] || {}))
    if (k.endsWith("_event") && current(bcd.api[iface][k])) events.add("on" + k.slice(0, -6));
row("O", "", sorted([...events].filter((e) => /^on[a-z]+$/.test(e))));

// CSS properties with the keywords their syntax allows, following named syntaxes.
const keywordsOf = (syntax, seen) => {
  const out = [];
  for (const m of syntax.matchAll(/<([a-z-]+)(?:\s*\[[^\]]*\])?>|'([a-z-]+)'|([a-zA-Z][a-zA-Z0-9-]*)(?![(a-zA-Z0-9-])/g)) {
    if (m[1]) {
      const ref = m[1];
      if (seen.has(ref)) continue;
      seen.add(ref);
      if (ref === "named-color") { out.push(...namedColors); continue; }
      if (mdnSyntaxes[ref]) out.push(...keywordsOf(mdnSyntaxes[ref].syntax, seen));
    } else if (m[3]) {
      out.push(m[3].toLowerCase());
    }
  }
  return out;
};
const namedColors = (mdnSyntaxes["named-color"].syntax.match(/[a-z]+/g) || []);
const cssProps = bcd.css.properties;
const propNames = new Set(Object.keys(cssProps).filter((k) => k !== "__compat" && current(cssProps[k])));
for (const name of Object.keys(mdnProps)) if (!name.startsWith("-")) propNames.add(name);
for (const name of sorted([...propNames])) {
  const syntax = mdnProps[name] ? mdnProps[name].syntax : "";
  row("P", name, sorted(keywordsOf(syntax, new Set())));
}

// At-rules, pseudo-classes and elements, functions.
const atRules = bcd.css["at-rules"];
row("A", "", sorted(Object.keys(atRules).filter((k) => k !== "__compat" && current(atRules[k])).map((k) => "@" + k)));
row("C", "", sorted(Object.keys(mdnSelectors).filter((k) => k.startsWith(":") && mdnSelectors[k].status === "standard")));
row("F", "", sorted(Object.keys(mdnFunctions).filter((k) => mdnFunctions[k].status === "standard")));

// DOM interfaces with their parents and own members; JavaScript globals.
const api = bcd.api;
for (const name of Object.keys(api).filter((k) => k !== "__compat" && current(api[k])).sort(byBytes)) {
  const parent = (inheritance[name] && inheritance[name].inherits) || "-";
  const members = features(api[name]).filter((k) => k !== name);
  rows.push(`I\t${name}\t${parent}\t${sorted(members).join(" ")}`);
}
const builtins = bcd.javascript.builtins;
for (const name of Object.keys(builtins).filter((k) => k !== "__compat").sort(byBytes)) {
  const members = features(builtins[name]).filter((k) => k !== name && k !== "prototype");
  row("J", name, sorted(members));
}

process.stdout.write(
  `# web reference table from web_tables/gen.mjs: @mdn/browser-compat-data ${bcdPkg.version}, mdn-data ${mdnPkg.version}\n` +
    rows.join("\n") + "\n");
