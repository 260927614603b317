// The browser benchmarks' goal lines of every pass of one run ("<pass> | <row> | <took> ms | git … |
// … | longest task … | load … | met"), one line per row: each pass's time, and the desktop
// window's time as a ratio to Chromium's (after, and before when the run had a before pass),
// which should be within 1.2 ×.
//   node scripts/bench-rows.mjs GOAL-LINES-FILE
import fs from 'node:fs'

const rows = new Map()
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean)) {
  const [pass, row, took, git, , , longest, , met] = line.split(' | ')
  const entry = rows.get(row) ?? {}
  entry[pass] = { took: parseFloat(took), git: git.trim(), longest: longest.trim(), met: met.trim() }
  rows.set(row, entry)
}

const time = (figure, name) => (figure ? `${name} ${figure.took} ms (${figure.git})` : `${name} -`)
const ratio = (desktop, chromium) => (desktop && chromium ? desktop.took / chromium.took : null)
for (const [row, passes] of rows) {
  const shown = [
    passes['chromium-before'] && time(passes['chromium-before'], 'Chromium before'),
    time(passes.chromium, 'Chromium'),
    passes['desktop-before'] && time(passes['desktop-before'], 'desktop before'),
    time(passes.desktop, 'desktop'),
  ].filter(Boolean)
  const after = ratio(passes.desktop, passes.chromium)
  const before = ratio(passes['desktop-before'], passes['chromium-before'] ?? passes.chromium)
  if (after !== null) shown.push(`desktop ÷ Chromium ${after.toFixed(2)} × ${after <= 1.2 ? '(≤ 1.2 ×)' : '(OVER 1.2 ×)'}`)
  if (before !== null) shown.push(`before ${before.toFixed(2)} ×`)
  const desktop = passes.desktop ?? passes['desktop-before']
  if (desktop) shown.push(`desktop ${desktop.longest}`, `goal in the desktop window ${desktop.met}`)
  console.log(`  ${row} | ${shown.join(' | ')}`)
}
