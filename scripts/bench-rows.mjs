// The browser benchmarks' goal lines of every pass of one run ("<pass> | <row> | <took> ms | git … |
// … | longest task … | load … | met"), one line per row: each pass's time, and the desktop
// window's time as a ratio to Chromium's (after, and before when the run had a before pass),
// which should be within 1.2 ×. A run of rounds tags each pass "<pass>#<round>"; each round's
// ratio is taken within the round, and the rows give their median and, where both passes timed
// git, the median of the ratio with each time taken against its own pass's git. A line that
// ends "| compared from <start>: <ms> ms" is compared on that time rather than its first one.
//   node scripts/bench-rows.mjs GOAL-LINES-FILE
import fs from 'node:fs'

const rows = new Map()
let rounds = 1
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean)) {
  const [tag, row, took, git, , , longest, , met, compared = ''] = line.split(' | ')
  const [, comparedFrom = null, comparedMs = null] = /^compared from (.*): ([\d.]+) ms$/.exec(compared.trim()) ?? []
  const [pass, round = '1'] = tag.split('#')
  rounds = Math.max(rounds, Number(round))
  const entry = rows.get(row) ?? {}
  entry[pass] ??= []
  entry[pass][Number(round) - 1] = {
    took: parseFloat(took), git: git.trim(), gitMs: parseFloat(git.replace(/^git /, '')),
    longest: longest.trim(), met: met.trim(),
    compared: comparedMs === null ? null : parseFloat(comparedMs), comparedFrom,
  }
  rows.set(row, entry)
}

const median = (values) => {
  const sorted = values.filter((v) => v !== null && Number.isFinite(v)).sort((a, b) => a - b)
  if (!sorted.length) return null
  const half = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2
}
// the times two passes are compared on: their compared times where both have one
const pair = (a, b) => (a.compared !== null && b.compared !== null ? [a.compared, b.compared] : [a.took, b.took])
const ratio = (desktop, chromium) => {
  if (!desktop || !chromium) return null
  const [d, c] = pair(desktop, chromium)
  return d / c
}
const againstGit = (desktop, chromium) => {
  if (!(desktop?.gitMs > 0 && chromium?.gitMs > 0)) return null
  const [d, c] = pair(desktop, chromium)
  return (d / desktop.gitMs) / (c / chromium.gitMs)
}
// what a row's passes are compared from, when they name it
const comparedFrom = (passes) => Object.values(passes).flat().find((f) => f?.comparedFrom)?.comparedFrom ?? null
const judged = (value) => `${value.toFixed(2)} × ${value <= 1.2 ? '(≤ 1.2 ×)' : '(OVER 1.2 ×)'}`

if (rounds === 1) {
  const time = (figure, name) => (figure
    ? `${name} ${figure.took} ms (${figure.git}${figure.compared !== null ? `; ${figure.compared} ms from ${figure.comparedFrom}` : ''})`
    : `${name} -`)
  for (const [row, passes] of rows) {
    const [chromium, desktop, chromiumBefore, desktopBefore] =
      ['chromium', 'desktop', 'chromium-before', 'desktop-before'].map((pass) => passes[pass]?.[0])
    const shown = [
      chromiumBefore && time(chromiumBefore, 'Chromium before'),
      time(chromium, 'Chromium'),
      desktopBefore && time(desktopBefore, 'desktop before'),
      time(desktop, 'desktop'),
    ].filter(Boolean)
    const fromNote = comparedFrom(passes) ? `, compared from ${comparedFrom(passes)}` : ''
    const after = ratio(desktop, chromium)
    const before = ratio(desktopBefore, chromiumBefore ?? chromium)
    if (after !== null) shown.push(`desktop ÷ Chromium${fromNote} ${judged(after)}`)
    if (before !== null) shown.push(`before ${before.toFixed(2)} ×`)
    const window = desktop ?? desktopBefore
    if (window) shown.push(`desktop ${window.longest}`, `goal in the desktop window ${window.met}`)
    console.log(`  ${row} | ${shown.join(' | ')}`)
  }
} else {
  const names = { chromium: 'Chromium', 'chromium-before': 'Chromium before', desktop: 'desktop', 'desktop-before': 'desktop before' }
  const each = (figures, show) => Array.from({ length: rounds }, (_, k) => (figures[k] ? show(figures[k]) : '-')).join(', ')
  for (const [row, passes] of rows) {
    const from = comparedFrom(passes)
    const fromNote = from ? `, compared from ${from}` : ''
    const shown = Object.keys(names).filter((pass) => passes[pass]).map((pass) =>
      `${names[pass]} ${median(passes[pass].map((f) => f?.took ?? null))} ms (${each(passes[pass], (f) => f.took)})` +
      (from ? `, from ${from} ${median(passes[pass].map((f) => f?.compared ?? null))} ms (${each(passes[pass], (f) => f.compared ?? '-')})` : ''))
    // the goal of 1.2 × judges the desktop window against Chromium; after against before is a reading
    const pairs = [
      ['desktop', 'chromium', 'desktop ÷ Chromium', true], ['desktop-before', 'chromium-before', 'before', true],
      ['chromium', 'chromium-before', 'Chromium after ÷ before', false], ['desktop', 'desktop-before', 'desktop after ÷ before', false],
    ]
    for (const [window, browser, label, goal] of pairs) {
      if (!passes[window] || !passes[browser]) continue
      const byRound = Array.from({ length: rounds }, (_, k) => ratio(passes[window][k], passes[browser][k]))
      const mid = median(byRound)
      if (mid === null) continue
      shown.push(`${label}${fromNote} ${goal ? judged(mid) : `${mid.toFixed(2)} ×`} (${byRound.map((r) => (r === null ? '-' : r.toFixed(2))).join(', ')})`)
      const normal = median(Array.from({ length: rounds }, (_, k) => againstGit(passes[window][k], passes[browser][k])))
      if (normal !== null) shown.push(`${label}${fromNote}, each against its git ${normal.toFixed(2)} ×`)
    }
    const window = passes.desktop ?? passes['desktop-before']
    if (window) {
      const longest = Math.max(...window.filter(Boolean).map((f) => parseFloat(f.longest.replace(/^longest task /, ''))))
      const missed = window.map((f, k) => (f && f.met !== 'met' ? k + 1 : 0)).filter(Boolean)
      shown.push(`desktop longest task ${longest} ms`,
        `goal in the desktop window ${missed.length ? `NOT MET in round ${missed.join(', ')}` : 'met'}`)
    }
    console.log(`  ${row} | ${shown.join(' | ')}`)
  }
}
