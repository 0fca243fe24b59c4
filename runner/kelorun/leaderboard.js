"use strict";
// The leaderboard page: the standings, sorted by any column, and a matrix
// of verdicts per case and team. Every name and label, a team's own text
// among them, is shown through text nodes, never as markup.
(function () {
  const data = JSON.parse(document.getElementById("kelorun-data").textContent);
  const board = data.board || {};
  const teams = Array.isArray(board.teams) ? board.teams : [];
  const cases = Array.isArray(board.cases) ? board.cases : [];
  const groups = Array.isArray(board.groups) ? board.groups : [];
  const failing = new Set(data.verdicts.filter(v => v.failure).map(v => v.name));
  const meaning = new Map(data.verdicts.map(v => [v.name, v.meaning]));
  const isNumber = v => typeof v === "number" && isFinite(v);
  const score = v => isNumber(v) ? v.toFixed(3) : "-";

  const CONTROL = /[\x00-\x1f\x7f-\x9f]/g;
  const plain = value => String(value).replace(CONTROL, "?");
  function verdictClass(v) { return v === "pass" ? "v-pass" : failing.has(v) ? "v-fail" : "v-other"; }
  // A cell's mark: a tick for a pass, else the verdict's initials.
  function mark(v) {
    if (v === "pass") return "\u2713";
    return String(v).split("-").map(w => w.charAt(0)).join("").toUpperCase();
  }

  const root = document.getElementById("page");
  const title = typeof data.title === "string" && data.title ? data.title : "kelorun leaderboard";
  document.title = plain(title);
  root.append(el("h1", {}, plain(title)));
  root.append(el("p", {class: "muted", id: "about"}, [
    `${teams.length} team${teams.length === 1 ? "" : "s"}`,
    `${cases.length} case${cases.length === 1 ? "" : "s"}` + (groups.length ? ` in ${groups.length} group${groups.length === 1 ? "" : "s"}` : ""),
    board.target, board.version && "kelorun " + board.version].filter(Boolean).map(plain).join(" \u00b7 ")));
  root.append(el("p", {}, board.reference
    ? plain(`Score: yours over the reference's cost (${board.reference}), lower is better; the rank is by score, then by passes.`)
    : "No score: the runs had no reference compiler; the rank is by passes."));

  // ------------------------------------------------------------ standings
  const columns = [
    {label: "rank", num: true, value: t => t.rank},
    {label: "team", value: t => t.team},
    {label: "passed", num: true, value: t => t.passed},
    {label: "failed", num: true, value: t => t.failed},
    {label: "score", num: true, value: t => isNumber(t.score) ? t.score : null, text: t => score(t.score)},
  ];
  for (const g of groups)
    columns.push({label: g, num: true, group: true,
                  value: t => { const e = (t.groups || {})[g]; return e && isNumber(e.score) ? e.score : e ? -1 - (e.passed || 0) : null; },
                  text: t => { const e = (t.groups || {})[g];
                               return e ? `${e.passed}/${e.cases}` + (isNumber(e.score) ? " " + score(e.score) : "") : "-"; }});
  const state = {sort: 0, descending: false, name: "", failuresOnly: false};
  const standings = el("table", {class: "cases standings", id: "standings"});
  const head = el("tr", {});
  columns.forEach((column, i) => {
    const button = el("button", {type: "button"}, plain(column.label));
    button.addEventListener("click", () => {
      state.descending = state.sort === i ? !state.descending : false;
      state.sort = i;
      drawStandings();
    });
    head.append(el("th", {class: column.num ? "num" : null, scope: "col", title: column.group ? "passes and score of the group " + plain(column.label) : null}, button));
  });
  standings.append(el("thead", {}, head));
  const standingsBody = el("tbody", {});
  standings.append(standingsBody);
  root.append(el("h2", {}, "Standings"), standings);

  function compare(a, b) {
    if (a === b) return 0;
    if (a === null || a === undefined) return 1;
    if (b === null || b === undefined) return -1;
    return a < b ? -1 : 1;
  }
  function drawStandings() {
    const column = columns[state.sort];
    const rows = teams.slice().sort((a, b) => {
      const va = column.value(a), vb = column.value(b);
      if (va === null || vb === null) return compare(va, vb);
      return (state.descending ? -1 : 1) * compare(va, vb) || compare(a.rank, b.rank);
    });
    head.querySelectorAll("th").forEach((th, i) =>
      th.setAttribute("aria-sort", i === state.sort ? (state.descending ? "descending" : "ascending") : "none"));
    standingsBody.replaceChildren(...rows.map(t => el("tr", {"data-team": plain(t.team)}, ...columns.map(c =>
      el("td", {class: (c.num ? "num" : "name") + (c.label === "failed" && t.failed ? " v-fail" : "")},
         plain(c.text ? c.text(t) : c.value(t)))))));
  }
  drawStandings();

  // ------------------------------------------------------------ the matrix
  const section = el("section", {"aria-label": "verdicts per case and team"});
  section.append(el("h2", {}, "Verdicts per case and team"));
  const search = el("input", {type: "search", id: "case-filter", placeholder: "part of a case's name",
                              "aria-label": "show the cases whose name holds this"});
  search.addEventListener("input", () => { state.name = search.value; drawMatrix(); });
  const failuresButton = el("button", {type: "button", id: "failed-somewhere", "aria-pressed": "false"},
                            "only cases some team failed");
  failuresButton.addEventListener("click", () => {
    state.failuresOnly = !state.failuresOnly;
    failuresButton.setAttribute("aria-pressed", String(state.failuresOnly));
    drawMatrix();
  });
  const count = el("span", {class: "muted", id: "matrix-count"});
  section.append(el("div", {class: "controls"}, search, failuresButton, count));
  const seen = [...new Set(cases.flatMap(c => c.verdicts || []))].sort();
  section.append(el("p", {class: "legend muted"}, ...seen.map(v =>
    el("span", {title: plain(meaning.get(v) || "")}, el("span", {class: verdictClass(v)}, mark(v)), " " + plain(v)))));
  const matrix = el("table", {class: "matrix", id: "matrix"});
  const teamRow = el("tr", {}, el("th", {scope: "col"}, "case"),
                     ...teams.map(t => el("th", {scope: "col", class: "team", title: plain(`${t.team}: rank ${t.rank}`)},
                                          el("span", {}, plain(t.team)))));
  matrix.append(el("thead", {}, teamRow));
  const matrixBody = el("tbody", {});
  matrix.append(matrixBody);
  section.append(el("div", {class: "matrix-frame"}, matrix));
  root.append(section);

  function drawMatrix() {
    const needle = state.name.toLowerCase();
    const rows = cases.filter(c => String(c.name).toLowerCase().includes(needle)
                                   && (!state.failuresOnly || (c.verdicts || []).some(v => failing.has(v))));
    count.textContent = `${rows.length} of ${cases.length} case${cases.length === 1 ? "" : "s"}`;
    matrixBody.replaceChildren(...rows.map(c => el("tr", {"data-case": plain(c.name)},
      el("th", {scope: "row", class: "name"}, plain(c.name)),
      ...(c.verdicts || []).map((v, i) => {
        const ratio = Array.isArray(c.ratios) && isNumber(c.ratios[i]) ? c.ratios[i] : null;
        return el("td", {class: "cell " + verdictClass(v), "data-verdict": plain(v),
                         title: plain(`${teams[i] ? teams[i].team : ""}: ${v}` + (ratio !== null ? `, ${ratio.toFixed(3)}` : ""))},
                  mark(v));
      }))));
  }
  drawMatrix();
})();
