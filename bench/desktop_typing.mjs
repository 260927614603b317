// How quickly keys typed into an idle desktop window reach the page: each program under test is
// started as the driven tests start it (its own Xvfb, D-Bus session and HOME), the Summary field
// is focused with a real click, and keys are sent through the X server with xdotool.
// - one key: from just before xdotool sends it to the page's keydown (median of `keys` keys);
// - a burst: `burst` keys sent with no pause, from the first sent to the last keydown;
// - pointer moves: the processor time the program and its web processes spend on 300 moves
//   across the page (each move an event the window may hand on and ask the page about).
// Programs: build/velmor, and BEFORE=<another velmor> in the same run, taking turns.
// Usage: node bench/desktop_typing.mjs [keys] [burst] [rounds]
import { execFileSync, spawnSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { performance } from 'node:perf_hooks'
import { Repo, program, programOutput, startDesktop, stopDesktop, until } from '../tests/desktop/driven/harness.mjs'
import { find, inPage, openRepositories } from '../tests/desktop/driven/page.mjs'
import { clickAt } from '../tests/desktop/driven/screen.mjs'

const [keys = 40, burst = 200, rounds = 3] = process.argv.slice(2).map(Number)
const programs = [['after', program], ...(process.env.BEFORE ? [['before', process.env.BEFORE]] : [])]
const now = () => performance.timeOrigin + performance.now()
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

// The processor time, in ms, of a process and all below it.
function cpu(pid) {
  let stat
  try { stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8') } catch { return 0 }  // gone meanwhile
  const [utime, stime] = stat.split(') ')[1].split(' ').slice(11, 13).map(Number)
  let children = []
  try { children = execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).trim().split('\n').filter(Boolean) } catch {}
  return (utime + stime) * 1000 / 100 + children.reduce((sum, child) => sum + cpu(Number(child)), 0)
}

async function measure(binary) {
  const run = await startDesktop({ program: binary })
  try {
    const { browser } = run
    const repo = new Repo(run.env, path.join(run.home, 'typing'))
    repo.write('README.md', 'hello\n')
    repo.commitAll('first')
    repo.write('notes.txt', 'new\n')
    await openRepositories(browser, [repo.dir])
    // the list drawn first: the form below it has found its place
    await find(browser, 'css', '[data-changed-file][data-path="notes.txt"]')
    const id = await find(browser, 'field', 'Summary')
    const rect = await browser.getWindowRect()
    const inner = await inPage(browser, () => window.innerHeight)
    const box = await browser.getElementRect(id)
    clickAt(run, Math.round(rect.x + box.x + box.width / 2), Math.round(rect.y + rect.height - inner + box.y + box.height / 2))
    await until('the Summary field focused', () => inPage(browser, () => document.activeElement?.getAttribute('aria-label') === 'Summary'))
      .catch(async (error) => { throw new Error(`${error.message}; focused: ${await inPage(browser, () => document.activeElement?.outerHTML.slice(0, 200))}`) })
    await inPage(browser, () => {
      window.__downs = []
      addEventListener('keydown', () => window.__downs.push(performance.timeOrigin + performance.now()), true)
    })
    const single = []
    for (let i = 0; i < keys; i++) {
      const sent = now()
      spawnSync('xdotool', ['key', 'a'], { env: run.env })
      const down = await until('the keydown', () => inPage(browser, (n) => window.__downs[n], i))
      single.push(down - sent)
    }
    await inPage(browser, () => { window.__downs = [] })
    const sent = now()
    spawnSync('xdotool', ['type', '--delay', '0', 'b'.repeat(burst)], { env: run.env })
    const last = await until('the burst', () => inPage(browser, (n) => window.__downs.length >= n && window.__downs.at(-1), burst))
    const before = cpu(run.driver.pid)
    const moves = []
    for (let i = 0; i < 300; i++) moves.push('mousemove', String(200 + (i % 100) * 5), String(300 + (i % 7) * 20), 'sleep', '0.01')
    spawnSync('xdotool', moves, { env: run.env })
    await inPage(browser, () => 0)
    return { single: median(single), burst: last - sent, moves: cpu(run.driver.pid) - before }
  } finally {
    if (process.env.SHOW_GATE) console.log(programOutput(run).split('\n').filter((l) => l.includes('GATE')).slice(0, 30).join('\n'))
    await stopDesktop(run)
  }
}

const results = Object.fromEntries(programs.map(([name]) => [name, { single: [], burst: [], moves: [] }]))
for (let round = 0; round < rounds; round++) {
  for (const [name, binary] of programs) {
    const { single, burst: whole, moves } = await measure(binary)
    results[name].single.push(single)
    results[name].burst.push(whole)
    results[name].moves.push(moves)
  }
}
console.log(`load ${os.loadavg().map((n) => n.toFixed(1)).join(' ')}; ${rounds} rounds, ${keys} single keys, a burst of ${burst}`)
for (const [name, { single, burst: whole, moves }] of Object.entries(results))
  console.log(`${name.padEnd(7)} one key ${median(single).toFixed(1)} ms   burst of ${burst} ${median(whole).toFixed(0)} ms   300 moves ${median(moves).toFixed(0)} ms of processor`)
