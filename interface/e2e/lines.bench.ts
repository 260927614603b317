// One line staged, unstaged and discarded in a 100 000-line file with 200 scattered changes:
// the time from the click on the pane's button (for discard, on the question's Discard) until
// the pane shows the line gone from the diff and the list shows the file's new state, each as
// a ratio to the git commands behind it timed on a copy of the repository in the same run
// (`git apply --cached` of the line's patch, reversed for unstaging, or `git apply -R` on the
// working tree for discarding, each followed by the `git diff` of the file), and the longest
// main-thread task from the click until the window has settled.
//   scripts/test-browser --bench lines.bench   (BENCH_PROFILE=1: where the main thread spends its time;
//   LINES_TRACE=1: when each backend call was asked and answered; LINES_ROUNDS=n: n rounds, not 6)
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import type { Page } from '@playwright/test'
import { changesPage, instrument, profile, reportGoal } from './answerTiming'
import { test } from './fixtures'

const LINES = 100_000
const EVERY = LINES / 200
const FILE = 'big.txt'
const ROUNDS = Number(process.env.LINES_ROUNDS ?? 6)

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const ms = (values: number[]) => values.map(Math.round).join(', ')

function content(edited: boolean): string {
  const lines: string[] = []
  for (let i = 0; i < LINES; i++) {
    const changed = edited && i % EVERY === EVERY / 2
    lines.push(changed ? `export const value${i} = compute(${i}, "changed") // edited` : `export const value${i} = compute(${i}, "same")`)
  }
  return lines.join('\n') + '\n'
}

function git(dir: string, ...args: string[]): string {
  return execFileSync('git', args, { cwd: dir, encoding: 'utf8', maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'pipe'] })
}

/** Milliseconds the git commands took in `dir`, one after the other. */
function timeGit(dir: string, ...commands: string[][]): number {
  const started = process.hrtime.bigint()
  for (const args of commands) git(dir, ...args)
  return Number(process.hrtime.bigint() - started) / 1e6
}

/** The patch of the file's first change alone: the header and the first hunk of git's own diff. */
function firstChangePatch(dir: string): string {
  const whole = git(dir, 'diff', '--unified=3', '--', FILE)
  const second = whole.indexOf('\n@@', whole.indexOf('\n@@') + 1)
  return second < 0 ? whole : whole.slice(0, second + 1)
}

const checkbox = `document.querySelector('[data-changed-file][data-path="${FILE}"] input[type=checkbox]')`
const counts = `(document.querySelector('[data-testid="diff-counts"]')?.textContent ?? '')`
/** The pane shows one of `added` added lines, and the file's box is in `state`. */
const shows = (added: number | number[], state: 'checked' | 'unchecked' | 'indeterminate') => `(() => {
  const box = ${checkbox}
  if (!box || !/^\\+(${[added].flat().join('|')})(?!\\d)/.test(${counts})) return false
  return ${state === 'indeterminate' ? 'box.indeterminate' : `!box.indeterminate && box.checked === ${state === 'checked'}`} })()`

async function waitUntil(page: Page, condition: string, what: string): Promise<void> {
  await page.waitForFunction(condition, undefined, { timeout: 120_000, polling: 50 }).catch(() => {
    throw new Error(`the window did not show ${what}`)
  })
}

/** Clicks the first changed row in view in the right column. */
async function pickLine(page: Page): Promise<void> {
  await page.locator('[data-row-scroller][data-side="right"] .code-line[data-kind="changed"]').first().click()
}

/**
 * Milliseconds from a click on the button named `name` (inside a dialog when `inDialog`) until
 * `shown` holds in a frame, and the longest task from the click until a second after it held.
 */
async function clickUntil(page: Page, name: string, shown: string, inDialog = false): Promise<[number, number]> {
  return page.evaluate(async ({ name, shown, inDialog, trace }) => {
    const w = window as unknown as { longest: number }
    const scope = inDialog ? document.querySelector('[role="alertdialog"], [role="dialog"]') : document
    const button = [...(scope?.querySelectorAll('button') ?? [])].find((b) => b.textContent?.trim() === name)
    if (!button) throw new Error(`no ${name} button`)
    const holds = new Function(`return (${shown})`) as () => boolean
    w.longest = 0
    const started = performance.now()
    if (trace) console.log(`clicked ${name}`)
    button.click()
    await new Promise<void>((resolve, reject) => {
      const check = () => {
        if (holds()) {
          if (trace) console.log(`${name} shown`)
          resolve()
        }
        else if (performance.now() - started > 120_000) reject(new Error(`${name} did not show within two minutes`))
        else requestAnimationFrame(check)
      }
      requestAnimationFrame(check)
    })
    const took = performance.now() - started
    // the window's own refresh after the change on disk falls within this second
    await new Promise((resolve) => setTimeout(resolve, 1000))
    return [took, w.longest]
  }, { name, shown, inDialog, trace: !!process.env.LINES_TRACE })
}

test('one line staged, unstaged and discarded in a 100 000-line file', async ({ context, newRepo, open }) => {
  const repo = newRepo()
  repo.write(FILE, content(false))
  repo.commitAll('first')
  repo.write(FILE, content(true))
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-bench-copy-'))
  fs.cpSync(repo.dir, copy, { recursive: true })
  const patch = path.join(copy, '.git', 'line.patch')
  fs.writeFileSync(patch, firstChangePatch(copy))

  const { page, address } = await changesPage(context, open, repo.dir)
  // the profile's account of long frames reads what instrument records
  if (process.env.BENCH_PROFILE) await instrument(page, 'file_diff')
  await page.goto(address.href)
  const row = page.locator(`[data-changed-file][data-path="${FILE}"]`)
  await row.waitFor({ timeout: 120_000 })
  // unticked by hand: the window leaves the file unstaged from now on
  await waitUntil(page, `${checkbox}?.checked === true`, 'the file staged by itself')
  await page.getByRole('checkbox', { name: `Stage ${FILE}`, exact: true }).click()
  await waitUntil(page, `${checkbox}?.checked === false`, 'the file unstaged')
  await row.click()
  await waitUntil(page, shows(200, 'unchecked'), 'the file\'s 200 changes')
  await page.waitForTimeout(1000)

  const ui = { stage: [] as number[], unstage: [] as number[], discard: [] as number[] }
  const longest = { stage: [] as number[], unstage: [] as number[], discard: [] as number[] }
  const gits = { stage: [] as number[], unstage: [] as number[], discard: [] as number[] }
  const watching = await profile(page, 'lines')
  if (process.env.LINES_TRACE) {
    const t0 = Date.now()
    const names = new Map<unknown, string>()
    page.on('request', (r) => {
      if (!r.url().includes('/__velmor/invoke')) return
      const cmd = (r.postDataJSON() as { cmd?: string })?.cmd ?? '?'
      names.set(r, cmd)
      console.log(`       ${Date.now() - t0} ms: ${cmd} asked`)
    })
    page.on('requestfinished', async (r) => {
      if (!names.has(r)) return
      const size = (await r.response())?.headers()['content-length'] ?? '?'
      console.log(`       ${Date.now() - t0} ms: ${names.get(r)} answered (${size} bytes)`)
    })
    page.on('console', (m) => console.log(`       ${Date.now() - t0} ms: page says ${m.text()}`))
  }
  for (let run = 0; run < ROUNDS; run++) {
    // stage the first change's line, then put the index back outside the window; the line
    // has moved once the diff shown lacks it, or once the file's staged diff (which the pane
    // shows for a file with anything staged after its next refresh) holds it alone
    await pickLine(page)
    const [s, sl] = await clickUntil(page, 'Stage 1 line', shows([199, 1], 'indeterminate'))
    const gs = timeGit(copy, ['apply', '--cached', patch], ['diff', '--', FILE])
    git(copy, 'reset', '-q')
    repo.git('reset', '-q')
    await waitUntil(page, shows(200, 'unchecked'), 'the file unstaged again')

    // everything staged; unstage the first change's line, then stage it all again
    repo.git('add', FILE)
    git(copy, 'add', FILE)
    await waitUntil(page, shows(200, 'checked'), 'the file staged')
    await page.waitForTimeout(500)
    await pickLine(page)
    const [u, ul] = await clickUntil(page, 'Unstage 1 line', shows(199, 'indeterminate'))
    const gu = timeGit(copy, ['apply', '--cached', '-R', patch], ['diff', '--cached', '--', FILE])
    git(copy, 'reset', '-q')
    repo.git('reset', '-q')
    await waitUntil(page, shows(200, 'unchecked'), 'the file unstaged again')
    await page.waitForTimeout(500)

    // discard the first change's line after the question, then write the file back
    await pickLine(page)
    await page.getByRole('button', { name: 'Discard', exact: true }).click()
    await page.getByRole('alertdialog').or(page.getByRole('dialog')).waitFor()
    const [d, dl] = await clickUntil(page, 'Discard', shows(199, 'unchecked'), true)
    const gd = timeGit(copy, ['apply', '-R', patch], ['diff', '--', FILE])
    fs.writeFileSync(path.join(copy, FILE), content(true))
    repo.write(FILE, content(true))
    await waitUntil(page, shows(200, 'unchecked'), 'the file written back')
    await page.waitForTimeout(500)

    console.log(`     round ${run}: stage ${Math.round(s)} ms (git ${Math.round(gs)} ms, longest task ${Math.round(sl)} ms), ` +
      `unstage ${Math.round(u)} ms (git ${Math.round(gu)} ms, longest task ${Math.round(ul)} ms), ` +
      `discard ${Math.round(d)} ms (git ${Math.round(gd)} ms, longest task ${Math.round(dl)} ms)`)
    // the first round warms the backend's and the system's caches
    if (run === 0) continue
    for (const [key, took, task, g] of [['stage', s, sl, gs], ['unstage', u, ul, gu], ['discard', d, dl, gd]] as const) {
      ui[key].push(took)
      longest[key].push(task)
      gits[key].push(g)
    }
  }
  await watching()
  await page.close()
  fs.rmSync(copy, { recursive: true, force: true })

  console.log(`     load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`)
  const rows = { stage: 'stage a line in a 100 000-line file', unstage: 'unstage a line in a 100 000-line file', discard: 'discard a line in a 100 000-line file' }
  for (const key of ['stage', 'unstage', 'discard'] as const) {
    console.log(`     ${key}: runs ${ms(ui[key])}; git ${ms(gits[key])}`)
    reportGoal({ row: rows[key], took: median(ui[key]), git: median(gits[key]), ratio: 1.5, longest: Math.max(...longest[key]) })
  }
})
