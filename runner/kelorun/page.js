
"use strict";
(function () {
  const data = JSON.parse(document.getElementById("kelorun-data").textContent);
  const run = data.run || {};
  const cases = Array.isArray(run.cases) ? run.cases : [];
  const order = new Map(data.verdicts.map((v, i) => [v.name, i]));
  const failing = new Set(data.verdicts.filter(v => v.failure).map(v => v.name));
  const meaning = new Map(data.verdicts.map(v => [v.name, v.meaning]));
  const PAGE = data.rows_per_page;
  const comparisons = [["compare", "ratio", "new / old"], ["reference", "vs reference", "yours / reference"]]
    .filter(([key]) => run[key] && typeof run[key] === "object");
  const counted = cases.some(c => c.instructions && typeof c.instructions === "object");
  // kelorun --cycles: the core each case's estimate is for.
  const estimated = cases.find(c => c.cycles && typeof c.cycles === "object" && typeof c.shown_cycles === "number");

  // Controls, tabs among them, are shown as escapes, as the terminal summary
  // shows them: a program's bytes are text here, never markup, and never
  // invisible, so that a tab where a space was expected shows.
  const CONTROL = /[\x00-\x09\x0b-\x1f\x7f-\x9f]/g;
  function visible(value) {
    const text = String(value);
    const out = document.createDocumentFragment();
    let last = 0;
    String(text).replace(CONTROL, (c, at) => {
      if (at > last) out.append(document.createTextNode(text.slice(last, at)));
      const code = c.charCodeAt(0).toString(16).padStart(2, "0");
      out.append(el("span", {class: "escape"}, c === "\t" ? "\\t" : "\\x" + code));
      last = at + 1;
      return c;
    });
    if (last < text.length) out.append(document.createTextNode(text.slice(last)));
    return out;
  }
  const SVG = "http://www.w3.org/2000/svg";
  function svg(tag, attributes, text) {
    const node = document.createElementNS(SVG, tag);
    for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, value);
    if (text !== undefined) node.textContent = text;
    return node;
  }
  const isNumber = v => typeof v === "number" && isFinite(v);
  const seconds = (v, digits) => isNumber(v) ? v.toFixed(digits) : "-";
  const bytes = n => isNumber(n) ? n.toLocaleString("en") + " byte" + (n === 1 ? "" : "s") : "";
  function verdictClass(v) { return v === "pass" ? "v-pass" : failing.has(v) ? "v-fail" : "v-other"; }
  function instructionsOf(c) { return isNumber(c.shown_count) ? c.shown_count : null; }
  // How a case counts in the score, where the run was scored: the ratio as
  // the score takes it (capped, or the penalty of a failure); none where
  // the suite's score leaves the case out.
  const leftOut = run.score && run.score.left_out_cases && typeof run.score.left_out_cases === "object"
    ? run.score.left_out_cases : {};
  const scoreOf = c => c.score && typeof c.score === "object" ? c.score : null;
  function ratioOf(key, c) {
    const counts = scoreOf(c);
    if (key === "reference" && counts)
      return isNumber(counts.ratio) && !Object.prototype.hasOwnProperty.call(leftOut, c.name)
        ? {ratio: counts.ratio, basis: counts.basis || "failed", as: counts.as} : null;
    const entry = run[key].ratios && run[key].ratios[c.name];
    return entry && isNumber(entry.ratio) ? entry : null;
  }
  function ratioText(entry) {
    if (!entry) return "-";
    const mark = entry.basis in data.bases ? data.bases[entry.basis] : entry.basis;
    return entry.ratio.toFixed(3) + (mark ? " " + mark : "") + (entry.as === "capped" ? " capped" : "");
  }
  // The case a URL's fragment names: #case=NAME, the name as encodeURIComponent writes it.
  const caseLink = c => "#case=" + encodeURIComponent(String(c.name));

  const columns = [
    {key: "name", label: "case", value: c => c.name, text: null},
    {key: "verdict", label: "verdict", value: c => order.has(c.verdict) ? order.get(c.verdict) : order.size},
    {key: "wall", label: "wall s", num: true, value: c => isNumber(c.wall_seconds) ? c.wall_seconds : null,
     text: c => seconds(c.wall_seconds, 3)},
    {key: "total", label: "TOTAL s", num: true, value: c => isNumber(c.total_us) ? c.total_us : null,
     text: c => isNumber(c.total_us) ? (c.total_us / 1e6).toFixed(6) : "-"},
  ];
  if (counted)
    columns.push({key: "instructions", label: "instructions", num: true, value: instructionsOf,
                  text: c => { const n = instructionsOf(c); return n === null ? "-" : n.toLocaleString("en"); }});
  if (estimated)
    columns.push({key: "cycles", label: estimated.cycles.cpu + " cycles", num: true,
                  value: c => isNumber(c.shown_cycles) ? c.shown_cycles : null,
                  text: c => isNumber(c.shown_cycles) ? c.shown_cycles.toLocaleString("en") : "-"});
  for (const [key, label] of comparisons)
    columns.push({key: key, label: label, num: true, value: c => { const e = ratioOf(key, c); return e ? e.ratio : null; },
                  text: c => ratioText(ratioOf(key, c))});

  const state = {sort: null, descending: false, verdicts: new Set(), name: "", page: 0, open: new Set()};
  let shown = cases.slice();

  function intervalsOf(c) {
    const timers = Array.isArray(c.timers) ? c.timers : [];
    const counts = c.instructions && Array.isArray(c.instructions.intervals) ? c.instructions.intervals : [];
    return Math.max(timers.length, counts.length) >= 2 ? {timers, counts} : null;
  }
  const opens = c => failing.has(c.verdict) || intervalsOf(c) !== null
    || (scoreOf(c) !== null && (scoreOf(c).as !== "measured" || Object.prototype.hasOwnProperty.call(leftOut, c.name)));

  // ------------------------------------------------------------ the header
  const root = document.getElementById("page");
  const plain = "kelorun results" + (run.target ? ": " + run.target : "");
  const title = typeof run.title === "string" && run.title ? run.title : plain;
  document.title = title;
  root.append(el("h1", {}, visible(title)));
  if (title !== plain) root.append(el("p", {class: "muted", id: "subtitle"}, plain));
  root.append(el("p", {class: "muted"}, [run.link && run.link + " link", Array.isArray(run.emulator) && run.emulator.length ? "under " + run.emulator.join(" ")
    : typeof run.emulator === "string" && run.emulator ? "under " + run.emulator : null,
    run.date, run.version && "kelorun " + run.version].filter(Boolean).join(" \u00b7 ")));
  if (run.interrupted)
    root.append(el("p", {class: "warning"}, "The run was stopped early: " + (run.stopped || "interrupted")
      + "; the cases below are those it got to."));
  const by = new Map();
  for (const c of cases) by.set(c.verdict, (by.get(c.verdict) || 0) + 1);
  // Counted from the cases, as the buttons are, so that a document made by
  // merging runs says the same in both places.
  const failed = cases.filter(c => failing.has(c.verdict)).length, notRun = by.get("not-run") || 0;
  root.append(el("p", {id: "totals"}, `${cases.length} case${cases.length === 1 ? "" : "s"}: `
    + `${by.get("pass") || 0} passed, ${failed} failed` + (notRun ? `, ${notRun} not run` : "")));

  const countsBar = el("div", {class: "counts", role: "group", "aria-label": "Show only the verdicts pressed"});
  const verdictButtons = new Map();
  const present = [...by.keys()].sort((a, b) => (order.has(a) ? order.get(a) : 99) - (order.has(b) ? order.get(b) : 99)
                                                || (a < b ? -1 : a > b ? 1 : 0));
  for (const v of present) {
    const button = el("button", {type: "button", "aria-pressed": "false", "data-verdict": v,
                                 title: meaning.get(v) || ""},
                      el("span", {class: verdictClass(v)}, String(by.get(v))), " " + v);
    button.addEventListener("click", () => {
      if (state.verdicts.has(v)) state.verdicts.delete(v); else state.verdicts.add(v);
      state.page = 0;
      refresh();
    });
    verdictButtons.set(v, button);
    countsBar.append(button);
  }
  const failuresButton = el("button", {type: "button", id: "only-failures"}, "failures only");
  failuresButton.addEventListener("click", () => {
    state.verdicts = new Set(present.filter(v => failing.has(v)));
    state.page = 0;
    refresh();
  });
  const allButton = el("button", {type: "button", id: "all-verdicts"}, "all");
  allButton.addEventListener("click", () => { state.verdicts.clear(); state.page = 0; refresh(); });
  countsBar.append(failuresButton, allButton);
  root.append(countsBar);

  // ------------------------------------------------------------ comparisons
  for (const [key, , words] of comparisons) {
    const result = run[key];
    const n = Object.keys(result.ratios || {}).length;
    const mean = isNumber(result.geometric_mean) ? result.geometric_mean.toFixed(3) : "-";
    const against = key === "compare" ? "against " + (result.against || "an earlier run")
                                      : "against the reference" + (result.command ? " (" + result.command + ")" : "");
    const section = el("section", {"aria-label": "ratios " + against});
    section.append(el("h2", {}, `Ratios ${against}`));
    if (key === "reference" && run.score && typeof run.score === "object")
      section.append(el("p", {id: "score"}, visible(scoreWords(run.score))));
    else
      section.append(el("p", {}, visible(`geometric mean ${mean} of ${n} ratio${n === 1 ? "" : "s"} (${words}); `
        + "only cases that passed on both sides are compared" + cyclesWords(result.cycles))));
    if (n) section.append(chart(key, result, words));
    root.append(section);
  }

  // ------------------------------------------------------------ groups
  const groups = Array.isArray(run.groups) ? run.groups.filter(g => g && typeof g === "object") : [];
  if (groups.length) {
    const section = el("section", {"aria-label": "groups"});
    section.append(el("h2", {}, "Groups"));
    const scored = groups.some(g => g.score && typeof g.score === "object");
    const table = el("table", {class: "groups", id: "groups"});
    table.append(el("tr", {}, ...["group", "cases", "passed", "failed"].concat(scored ? ["score", "how it counted"] : [])
      .map((label, i) => el("th", {scope: "col", class: i && i < 5 ? "num" : null}, label))));
    for (const g of groups) {
      const s = g.score && typeof g.score === "object" ? g.score : null;
      table.append(el("tr", {"data-group": String(g.name)}, el("td", {}, visible(String(g.name))),
        ...[g.cases, g.passed, g.failed].map(n => el("td", {class: "num"}, isNumber(n) ? String(n) : "-")),
        scored ? el("td", {class: "num"}, s && isNumber(s.value) ? s.value.toFixed(3) : "-") : null,
        scored ? el("td", {}, s ? visible(scoreWords(s, true)) : "") : null));
    }
    section.append(table);
    root.append(section);
  }

  // kelorun --cycles: the cycles ratios' mean, as the summary says it.
  function cyclesWords(c) {
    if (!c || typeof c !== "object" || !isNumber(c.geometric_mean)) return "";
    const k = Object.keys(c.ratios || {}).length;
    return `; ${c.cpu} cycles: ${c.geometric_mean.toFixed(3)} over ${k} case${k === 1 ? "" : "s"}`;
  }

  // The score in words, as the summary says it.
  function scoreWords(s, short) {
    const policy = run.policy && typeof run.policy === "object" ? run.policy : {};
    const n = k => isNumber(s[k]) ? s[k] : 0;
    const parts = [`${n("measured")} measured`];
    // Each group or case may have a policy of its own: the block says which applied.
    const either = (list, one) => (Array.isArray(list) && list.length ? list : [one]).join(" or ");
    if (n("capped")) parts.push(`${n("capped")} capped at ${either(s.caps, policy.cap)}`);
    if (n("penalised")) parts.push(`${n("penalised")} failed, each counted as ${either(s.penalties, policy.penalty)}`);
    let text = (short ? "" : "score " + (isNumber(s.value) ? s.value.toFixed(3) : "-") + " ")
      + `by ${s.by}, of ${n("scored")} case${n("scored") === 1 ? "" : "s"} (${parts.join(", ")})`;
    const why = s.left_out_why && typeof s.left_out_why === "object" ? Object.entries(s.left_out_why) : [];
    if (n("left_out")) text += `; ${n("left_out")} left out (` + why.sort().map(([w, k]) => `${k} ${w}`).join("; ") + ")";
    // kelorun --cycles: the cycles score beside it, by the same rules.
    const c = s.cycles && typeof s.cycles === "object" ? s.cycles : null;
    if (c) {
      const k = isNumber(c.scored) ? c.scored : 0;
      text += `; ${c.cpu} cycles score: ${isNumber(c.value) ? c.value.toFixed(3) : "-"} of ${k} case${k === 1 ? "" : "s"}`;
    }
    return text;
  }

  // A bar per case from the line at 1, on a log scale; lighter bars are
  // those measured by wall time, the least steady measure.
  function chart(key, result, words) {
    const bars = cases.filter(c => ratioOf(key, c) && ratioOf(key, c).ratio > 0)
                      .map(c => ({name: c.name, entry: ratioOf(key, c)}));
    const labelled = bars.length <= 60;
    // Room below for the names, slanted: about 4.5 units of height a letter.
    const longest = Math.min(24, Math.max(0, ...bars.map(b => String(b.name).length)));
    const W = 1000, left = 60, right = 170, top = 16, plotH = 260, bottom = labelled ? 24 + 4.5 * longest : 30;
    const plotW = W - left - right;
    const logs = bars.map(b => Math.log10(b.entry.ratio));
    const mean = isNumber(result.geometric_mean) && result.geometric_mean > 0 ? Math.log10(result.geometric_mean) : null;
    let lo = Math.min(0, ...logs), hi = Math.max(0, ...logs);
    if (hi - lo < 0.08) { lo -= 0.04; hi += 0.04; }
    const pad = (hi - lo) * 0.06;
    lo -= pad; hi += pad;
    const y = v => top + (hi - v) / (hi - lo) * plotH;
    const root = svg("svg", {class: "chart", viewBox: `0 0 ${W} ${top + plotH + bottom}`, role: "img",
                             "aria-label": `ratio per case (${words}) on a log scale`, "data-chart": key});
    root.append(svg("title", {}, `Ratio per case (${words}), log scale`));
    // The coarsest ladder of round values that gives the axis a few lines.
    let ticks = [];
    for (const ladder of [[1], [1, 2, 5], [1, 1.5, 2, 3, 5, 7], [1, 1.1, 1.25, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 9]]) {
      ticks = [];
      for (let e = -9; e <= 9; e++)
        for (const m of ladder) {
          const v = Math.log10(m) + e;
          if (v >= lo && v <= hi) ticks.push(v);
        }
      if (ticks.length >= 4) break;
    }
    ticks.forEach(v => {
      root.append(svg("line", {class: "grid", x1: left, x2: left + plotW, y1: y(v), y2: y(v)}));
      root.append(svg("text", {x: left - 6, y: y(v) + 4, "text-anchor": "end"}, String(+Math.pow(10, v).toPrecision(3))));
    });
    const width = plotW / bars.length;
    bars.forEach((b, i) => {
      const v = Math.log10(b.entry.ratio);
      const rect = svg("rect", {class: "bar " + (v <= 0 ? "faster" : "slower") + (b.entry.basis === "wall" ? " by-wall" : ""),
                                x: left + i * width + width * 0.1, width: Math.max(width * 0.8, 0.5),
                                y: Math.min(y(v), y(0)), height: Math.max(Math.abs(y(v) - y(0)), 1),
                                "data-name": b.name, "data-ratio": b.entry.ratio});
      rect.append(svg("title", {}, `${b.name}: ${ratioText(b.entry)}`));
      root.append(rect);
      if (labelled) {
        const x = left + (i + 0.5) * width, ly = top + plotH + 10;
        const label = b.name.length > 24 ? b.name.slice(0, 23) + "\u2026" : b.name;
        root.append(svg("text", {x: x, y: ly, "text-anchor": "end", transform: `rotate(-45 ${x} ${ly})`},
                        label.replace(CONTROL, "?")));
      }
    });
    root.append(svg("line", {class: "axis", x1: left, x2: left + plotW, y1: y(0), y2: y(0)}));
    root.append(svg("line", {class: "axis", x1: left, x2: left, y1: top, y2: top + plotH}));
    if (mean !== null) {
      root.append(svg("line", {class: "mean", x1: left, x2: left + plotW, y1: y(mean), y2: y(mean)}));
    }
    const lx = left + plotW + 14;
    const legend = [["faster", "below 1: cheaper"], ["slower", "above 1: dearer"], ["faster by-wall", "lighter: by wall time"]];
    legend.forEach(([cls, text], i) => {
      root.append(svg("rect", {class: cls, x: lx, y: top + i * 20, width: 12, height: 12}));
      root.append(svg("text", {x: lx + 18, y: top + i * 20 + 10}, text));
    });
    if (mean !== null) {
      const my = top + legend.length * 20 + 6;
      root.append(svg("line", {class: "mean", x1: lx, x2: lx + 12, y1: my, y2: my}));
      root.append(svg("text", {class: "mean-label", x: lx + 18, y: my + 4},
                      "geometric mean " + result.geometric_mean.toFixed(3)));
    }
    return root;
  }

  // ------------------------------------------------------------ the table
  const heading = el("h2", {}, "Cases");
  const controls = el("div", {class: "controls"});
  const nameFilter = el("input", {type: "search", id: "name-filter", placeholder: "part of a name",
                                  "aria-label": "Show only cases whose name contains"});
  nameFilter.addEventListener("input", () => { state.name = nameFilter.value.toLowerCase(); state.page = 0; refresh(); });
  controls.append(el("label", {for: "name-filter"}, "Name"), nameFilter);
  const status = el("span", {id: "shown", class: "muted", "aria-live": "polite"});
  controls.append(status);
  root.append(heading, controls);

  const table = el("table", {class: "cases", id: "cases"});
  const headRow = el("tr");
  const headers = new Map();
  for (const column of columns) {
    const button = el("button", {type: "button", "data-sort": column.key}, column.label);
    button.addEventListener("click", () => {
      if (state.sort === column.key) state.descending = !state.descending;
      else { state.sort = column.key; state.descending = false; }
      state.page = 0;
      refresh();
    });
    const th = el("th", {scope: "col", class: column.num ? "num" : null, "aria-sort": "none"}, button);
    headers.set(column.key, th);
    headRow.append(th);
  }
  const body = el("tbody");
  table.append(el("thead", {}, headRow), body);
  root.append(table);

  const pager = el("div", {class: "pager", role: "group", "aria-label": "Pages of cases"});
  const pageButtons = {};
  for (const [key, label] of [["first", "first"], ["previous", "previous"], ["next", "next"], ["last", "last"]]) {
    const button = el("button", {type: "button", "data-page": key}, label);
    button.addEventListener("click", () => {
      const last = Math.max(0, Math.ceil(shown.length / PAGE) - 1);
      state.page = {first: 0, previous: state.page - 1, next: state.page + 1, last: last}[key];
      state.page = Math.min(Math.max(state.page, 0), last);
      draw();
    });
    pageButtons[key] = button;
    pager.append(button);
  }
  const pageStatus = el("span", {id: "page-status", class: "muted"});
  pager.append(pageStatus);
  root.append(pager);

  // A missing value sorts last either way; ties keep the names' order.
  function compareBy(column, descending) {
    return (a, b) => {
      const x = column.value(a), y = column.value(b);
      if (x === null || y === null) return (x === null) - (y === null) || a.index - b.index;
      const d = x < y ? -1 : x > y ? 1 : 0;
      return (descending ? -d : d) || a.index - b.index;
    };
  }
  cases.forEach((c, i) => Object.defineProperty(c, "index", {value: i}));

  function refresh() {
    shown = cases.filter(c => (!state.verdicts.size || state.verdicts.has(c.verdict))
                              && (!state.name || String(c.name).toLowerCase().includes(state.name)));
    if (state.sort) shown.sort(compareBy(columns.find(c => c.key === state.sort), state.descending));
    for (const [key, th] of headers)
      th.setAttribute("aria-sort", key !== state.sort ? "none" : state.descending ? "descending" : "ascending");
    for (const [v, button] of verdictButtons) button.setAttribute("aria-pressed", String(state.verdicts.has(v)));
    status.textContent = `${shown.length} of ${cases.length} case${cases.length === 1 ? "" : "s"} shown`;
    draw();
  }

  function draw() {
    const pages = Math.max(1, Math.ceil(shown.length / PAGE));
    const start = state.page * PAGE, end = Math.min(start + PAGE, shown.length);
    body.replaceChildren();
    for (let i = start; i < end; i++) {
      const c = shown[i];
      const row = el("tr", {"data-case": c.index, "data-name": String(c.name)});
      for (const column of columns) {
        if (column.key === "name") {
          const cell = el("td", {class: "name"});
          if (opens(c)) {
            const id = "case-" + c.index;
            const button = el("button", {type: "button", "aria-expanded": String(state.open.has(c.index)),
                                         "aria-controls": id}, visible(String(c.name)));
            button.addEventListener("click", () => {
              if (state.open.has(c.index)) state.open.delete(c.index); else state.open.add(c.index);
              draw();
              const again = body.querySelector(`tr[data-case="${c.index}"] td.name button`);
              if (again) again.focus();
            });
            cell.append(button);
          } else {
            cell.append(visible(String(c.name)));
          }
          row.append(cell);
        } else if (column.key === "verdict") {
          row.append(el("td", {class: verdictClass(c.verdict), title: meaning.get(c.verdict) || ""}, String(c.verdict)));
        } else {
          row.append(el("td", {class: "num"}, column.text(c)));
        }
      }
      body.append(row);
      if (opens(c) && state.open.has(c.index))
        body.append(el("tr", {class: "details", id: "case-" + c.index},
                       el("td", {colspan: columns.length}, details(c))));
    }
    pageStatus.textContent = shown.length ? `rows ${start + 1}\u2013${end} of ${shown.length}, page ${state.page + 1} of ${pages}`
                                          : "no case matches";
    pageButtons.first.disabled = pageButtons.previous.disabled = state.page === 0;
    pageButtons.next.disabled = pageButtons.last.disabled = state.page >= pages - 1;
  }

  // ------------------------------------------------------------ one case
  function details(c) {
    const panel = el("div", {class: "panel"});
    if (failing.has(c.verdict)) {
      panel.append(el("p", {}, el("strong", {class: "v-fail"}, String(c.verdict)), ": ", visible(String(c.detail || ""))));
      const facts = el("dl", {class: "facts"});
      const fact = (term, value) => { if (value) facts.append(el("dt", {}, term), el("dd", {}, visible(value))); };
      const got = isNumber(c.status) ? String(c.status) : c.signal ? "none (killed by " + c.signal + ")" : "none (not run)";
      fact("exit status", `expected ${isNumber(c.expected_status) ? c.expected_status : 0}, got ${got}`);
      fact("source", c.source);
      panel.append(facts);
      const difference = c.first_difference;
      const shown = c.shown || {};
      // Where the program ran: not after a failed compile or link.
      if (shown.actual && (difference || shown.actual.count)) panel.append(outputs(shown, difference));
      else if (difference && difference.context)
        panel.append(el("h3", {}, "first difference"), el("pre", scrolls("first difference"), visible(difference.context)));
      if (shown.stderr) panel.append(el("h3", {}, "standard error, without the report" + cut(shown.stderr)),
                                     message(shown.stderr, "stderr"));
      if (shown.messages) panel.append(el("h3", {}, "the compile or link message"), message(shown.messages, "messages"));
      if (shown.input) panel.append(el("h3", {}, "its input" + cut(shown.input)), message(shown.input, "input"));
      if (c.rerun_here) panel.append(el("h3", {}, "to rerun it, in the suite's folder"),
                                     el("pre", scrolls("to rerun it, in the suite's folder", "rerun-here"),
                                        visible(c.rerun_here)));
      if (c.rerun) {
        const label = c.rerun_here ? "to rerun it as kelorun ran it" : "to rerun it by hand";
        panel.append(el("h3", {}, label), el("pre", scrolls(label, "rerun"), visible(c.rerun)));
      }
    }
    const counts = scoreOf(c);
    if (counts) {
      const why = Object.prototype.hasOwnProperty.call(leftOut, c.name) ? leftOut[c.name] : counts.why;
      const how = counts.as === "penalised" ? `counted as ${counts.ratio} (failed: ${why})`
        : counts.as === "left-out" || Object.prototype.hasOwnProperty.call(leftOut, c.name) ? `left out: ${why}`
        : counts.as === "capped" ? `${ratioText(ratioOf("reference", c))} (measured ${isNumber(counts.measured) ? counts.measured.toFixed(3) : "-"}, ${why})`
        : ratioText(ratioOf("reference", c));
      panel.append(el("p", {class: "score-entry"}, "in the score: ", visible(how)));
    }
    panel.append(el("p", {}, el("a", {class: "case-link", href: caseLink(c)}, "link to this case")));
    const intervals = intervalsOf(c);
    if (intervals) panel.append(intervalTable(intervals));
    return panel;
  }
  // A box that scrolls must be reachable by keyboard, and say what it holds.
  function scrolls(label, kind) {
    return Object.assign(kind ? {class: kind} : {}, {tabindex: "0", role: "region", "aria-label": label});
  }
  function cut(side) {
    return side.cut ? ` (the results file keeps the first ${bytes(data.kept_bytes)} of ${bytes(side.bytes)})` : "";
  }
  function message(side, kind) {
    const labels = {stderr: "standard error", input: "its input"};
    const box = el("pre", scrolls(labels[kind] || "compile or link message", kind));
    side.lines.forEach((line, i) => {
      box.append(visible(line));
      if (side.more[i]) box.append(el("span", {class: "escape"}, ` ... (${side.more[i]} more characters)`));
      box.append("\n");
    });
    if (side.count > side.lines.length) box.append(el("span", {class: "escape"}, `... (${side.count - side.lines.length} more lines)`));
    return box;
  }

  // Both outputs side by side from a few lines before the first differing
  // line, that line marked from its first differing character on.
  function outputs(shown, difference) {
    const at = difference && isNumber(difference.line) ? difference.line : 0;
    const box = el("div", {class: "side"});
    for (const [label, key, otherKey] of [["expected output", "expected", "actual"], ["actual output", "actual", "expected"]]) {
      const side = shown[key], other = shown[otherKey];
      const column = el("div", {class: key});
      if (!side) {
        column.append(el("h3", {}, label), el("p", {class: "muted"}, "none"));
        box.append(column);
        continue;
      }
      const last = side.first + side.lines.length - 1;
      const range = side.count ? `lines ${side.first}\u2013${last} of ${side.count}${side.cut ? " kept" : ""}` : "empty";
      column.append(el("h3", {}, `${label}: ${bytes(side.bytes)}, ${range}` + cut(side)));
      const list = el("div", scrolls(label, "lines"));
      side.lines.forEach((line, i) => {
        const number = side.first + i;
        const row = el("div", number === at ? {class: "differs"} : {}, el("span", {class: "no"}, String(number)));
        if (number === at) {
          const j = other ? number - other.first : -1;
          const theirs = other && j >= 0 && j < other.lines.length ? other.lines[j] : "";
          // By code points, not UTF-16 units: a character outside the Basic
          // Multilingual Plane that differs is marked whole.
          const mine = Array.from(line), yours = Array.from(theirs);
          let k = 0;
          while (k < mine.length && k < yours.length && mine[k] === yours[k]) k++;
          row.append(visible(mine.slice(0, k).join("")), el("mark", {}, visible(mine.slice(k).join("") || "\u21b5")));
        } else row.append(visible(line));
        if (side.more[i]) row.append(el("span", {class: "escape"}, ` ... (${side.more[i]} more characters)`));
        list.append(row);
      });
      if (at > side.count)
        list.append(el("div", {class: "differs"}, el("span", {class: "no"}, String(at)), el("mark", {}, "(end of output)")));
      column.append(list);
      box.append(column);
    }
    const wrap = el("div", {class: "outputs"});
    if (difference) wrap.append(el("p", {class: "first-difference"}, `first difference at line ${difference.line}: `,
                                   "expected ", visible(String(difference.expected)), ", got ", visible(String(difference.actual))));
    wrap.append(box);
    return wrap;
  }

  function intervalTable({timers, counts}) {
    const table = el("table", {class: "intervals"});
    table.append(el("tr", {}, el("th", {}, "interval"), el("th", {}, "timer tags"), el("th", {class: "num"}, "\u00b5s"),
                     counts.length ? el("th", {class: "num"}, "instructions") : null));
    for (let i = 0; i < Math.max(timers.length, counts.length); i++) {
      const t = timers[i] || {};
      table.append(el("tr", {}, el("td", {}, String(i + 1)),
                       el("td", {}, isNumber(t.start) ? `${t.start}\u2013${t.stop}` : "-"),
                       el("td", {class: "num"}, isNumber(t.us) ? t.us.toLocaleString("en") : "-"),
                       counts.length ? el("td", {class: "num"}, isNumber(counts[i]) ? counts[i].toLocaleString("en") : "-") : null));
    }
    return el("div", {}, el("h3", {}, "timed intervals"), table);
  }

  // A fragment naming a case opens it: the filters cleared, its page shown.
  function follow() {
    const match = /^#case=(.*)$/.exec(location.hash);
    if (!match) return;
    let name;
    try { name = decodeURIComponent(match[1]); } catch (error) { return; }
    const c = cases.find(x => String(x.name) === name);
    if (!c) return;
    state.verdicts.clear();
    state.name = nameFilter.value = "";
    refresh();
    state.page = Math.floor(shown.indexOf(c) / PAGE);
    if (opens(c)) state.open.add(c.index);
    draw();
    const row = body.querySelector(`tr[data-case="${c.index}"]`);
    if (row) { row.classList.add("linked"); row.scrollIntoView({block: "start"}); }
  }
  window.addEventListener("hashchange", follow);

  refresh();
  follow();
  document.documentElement.setAttribute("data-ready", "true");
})();
