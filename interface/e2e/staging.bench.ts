// Stage All, Unstage All and Commit of 20 000 new files in the Changes tab: the time from the
// click until the list shows the result, each as a ratio to the git commands behind it timed on
// a copy of the repository in the same run, alternating (`git add -A` / `git reset -q` /
// `git commit`, each followed by `git status`), and the longest main-thread task meanwhile. A
// commit is timed from its key's arrival in the page, each round also from the benchmark's press.
//   scripts/test-browser --bench staging.bench   (BENCH_PROFILE=1: where the main thread spends its time;
//   BENCH_STEPS=stage,commit: each step of those calls)
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import type { Page } from '@playwright/test'
import { callSteps, changesPage, instrument, profile, reportGoal } from './answerTiming'
import { test } from './fixtures'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const ms = (values: number[]) => values.map(Math.round).join(', ')
const FILES = 20_000

/** Milliseconds from a click on the button named `name` until `shown` holds in a frame, and the longest task meanwhile. */
async function clickUntil(page: Page, name: string, shown: string): Promise<[number, number]> {
  return page.evaluate(async ({ name, shown }) => {
    const w = window as unknown as { longest: number; steps_?: Record<string, number> }
    w.steps_ = {}
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === name)
    if (!button) throw new Error(`no ${name} button`)
    const holds = new Function(`return (${shown})`) as () => boolean
    w.longest = 0
    const started = performance.now()
    button.click()
    await new Promise<void>((resolve, reject) => {
      const check = () => {
        if (holds()) resolve()
        else if (performance.now() - started > 180_000) reject(new Error(`the list did not show ${name} within three minutes`))
        else requestAnimationFrame(check)
      }
      requestAnimationFrame(check)
    })
    const took = performance.now() - started
    // the refresh the repository's watcher asks for after the change counts too
    await new Promise((resolve) => setTimeout(resolve, 1500))
    return [took, w.longest, started]
  }, { name, shown }).then(async ([took, longest, started]) => {
    if (process.env.BENCH_STEPS) console.log(`     ${name} steps: ${await callSteps(page, started)}`)
    return [took, longest] as [number, number]
  })
}

function timeGit(dir: string, ...commands: string[][]): number {
  const started = process.hrtime.bigint()
  for (const args of commands) execFileSync('git', args, { cwd: dir, maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'ignore'] })
  return Number(process.hrtime.bigint() - started) / 1e6
}

const status = ['status', '--porcelain=v2', '-z', '--untracked-files=all']
// what the list shows once each has happened: every row in view ticked or not, and the button gone
const rowsTicked = (ticked: boolean) => `(() => { const boxes = [...document.querySelectorAll('[data-changed-file] input[type=checkbox]')];
  return boxes.length > 0 && boxes.every((b) => b.checked === ${ticked}) &&
    ![...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '${ticked ? 'Stage All' : 'Unstage All'}') })()`

test('Stage All, Unstage All and Commit of 20 000 files', async ({ context, newRepo, open }) => {
  const repo = newRepo()
  repo.write('README.md', 'first\n')
  repo.commitAll('first')
  for (let d = 0; d < 200; d++) {
    const folder = path.join(repo.dir, `module${d}`)
    fs.mkdirSync(folder)
    for (let f = 0; f < FILES / 200; f++) fs.writeFileSync(path.join(folder, `file${f}.ts`), `export const value = ${d * 100 + f}\n`)
  }
  repo.git('add', '-A')
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-bench-copy-'))
  fs.cpSync(repo.dir, copy, { recursive: true })

  const { page, address } = await changesPage(context, open, repo.dir)
  // the profile's account of long frames needs the page instrumented
  if (process.env.BENCH_PROFILE) await instrument(page, 'repository_snapshot', '[data-changed-file]')
  // BENCH_STEPS=stage,commit: each step of those calls
  else for (const command of process.env.BENCH_STEPS?.split(',') ?? []) await instrument(page, command, '[data-changed-file]')
  await page.goto(address.href)
  await page.locator('[data-changed-file]').first().waitFor({ timeout: 120_000 })
  await page.waitForTimeout(1000)

  const ui = { stage: [] as number[], unstage: [] as number[], commit: [] as number[] }
  const longest = { stage: [] as number[], unstage: [] as number[], commit: [] as number[] }
  const git = { stage: [] as number[], unstage: [] as number[], commit: [] as number[] }
  const watching = await profile(page, 'staging')
  for (let run = 0; run < 6; run++) {
    const [u, ul] = await clickUntil(page, 'Unstage All', rowsTicked(false))
    const gu = timeGit(copy, ['reset', '-q'], status)
    const [s, sl] = await clickUntil(page, 'Stage All', rowsTicked(true))
    const gs = timeGit(copy, ['add', '-A'], status)
    console.log(`     round ${run}: Unstage All ${Math.round(u)} ms (git ${Math.round(gu)} ms, longest task ${Math.round(ul)} ms), ` +
      `Stage All ${Math.round(s)} ms (git ${Math.round(gs)} ms, longest task ${Math.round(sl)} ms)`)
    // the first round warms the backend's and the system's caches
    if (run === 0) continue
    ui.unstage.push(u)
    longest.unstage.push(ul)
    git.unstage.push(gu)
    ui.stage.push(s)
    longest.stage.push(sl)
    git.stage.push(gs)
  }
  await watching()

  // Commit (without pushing), until the new commit is in the repository and the list is empty;
  // then the commit is undone outside the window for the next round.
  const summary = page.getByLabel('Summary')
  // the branch's ref read as a file: a git run to ask for it took longer than the wait between asks
  const branchRef = path.join(repo.dir, '.git', fs.readFileSync(path.join(repo.dir, '.git', 'HEAD'), 'utf8').replace(/^ref: /, '').trim())
  const head = () => (fs.existsSync(branchRef) ? fs.readFileSync(branchRef, 'utf8') : repo.git('rev-parse', 'HEAD')).trim()
  for (let run = 0; run < 6; run++) {
    const before = head()
    await summary.fill(`commit ${run}`)
    // From the key's arrival in the page (the driver's way of sending it is no part of the
    // window's) until both the commit is in the repository, as this process sees the branch's
    // ref change, and a frame shows the empty list: the moments on the wall clock both share.
    const pressedAt = await page.evaluate(() => {
      const w = window as unknown as { longest: number; steps_?: Record<string, number>; enterAt_?: number; emptyAt_?: number }
      w.longest = 0
      w.steps_ = {}
      delete w.enterAt_
      delete w.emptyAt_
      const wall = () => performance.timeOrigin + performance.now()
      window.addEventListener('keydown', function started(event) {
        if (event.key !== 'Enter') return
        window.removeEventListener('keydown', started, true)
        w.enterAt_ = wall()
        const check = () => {
          if (document.body.textContent?.includes('No local changes')) w.emptyAt_ = wall()
          else requestAnimationFrame(check)
        }
        requestAnimationFrame(check)
      }, true)
      return performance.now()
    })
    const started = Date.now()
    await summary.press('Alt+Enter')
    while (head() === before) await new Promise((resolve) => setTimeout(resolve, 2))
    const inRepository = Date.now()
    await page.getByText('No local changes').waitFor({ timeout: 120_000 })
    const outer = Date.now() - started
    await page.waitForFunction(() => (window as unknown as { emptyAt_?: number }).emptyAt_ !== undefined)
    const { enterAt, emptyAt } = await page.evaluate(() => {
      const w = window as unknown as { enterAt_: number; emptyAt_: number }
      return { enterAt: w.enterAt_, emptyAt: w.emptyAt_ }
    })
    const c = Math.max(inRepository, emptyAt) - enterAt
    console.log(`     round ${run}: Commit ${Math.round(c)} ms from the key in the page (in the repository ${Math.round(inRepository - enterAt)} ms, ` +
      `the empty list ${Math.round(emptyAt - enterAt)} ms), ${outer} ms from the benchmark's press`)
    if (process.env.BENCH_STEPS) console.log(`     Commit steps: ${await callSteps(page, pressedAt)}`)
    await page.waitForTimeout(1500)
    const cl = await page.evaluate(() => (window as unknown as { longest: number }).longest)
    const tree = repo.git('rev-parse', 'HEAD^{tree}').trim()
    const gc = timeGit(copy, ['commit', '-q', '-m', `commit ${run}`], status)
    if (tree !== execFileSync('git', ['rev-parse', 'HEAD^{tree}'], { cwd: copy, encoding: 'utf8' }).trim()) throw new Error('the commit holds another tree than git commit of the same index')
    timeGit(copy, ['reset', '-q', '--soft', 'HEAD~1'])
    repo.git('reset', '-q', '--soft', 'HEAD~1')
    await page.locator('[data-changed-file]').first().waitFor({ timeout: 120_000 })
    await page.waitForTimeout(1000)
    if (run === 0) continue
    ui.commit.push(c)
    longest.commit.push(cl)
    git.commit.push(gc)
  }
  await page.close()
  for (let quiet = 0, waited = 0; quiet < 3 && waited < 60; waited++) {
    await new Promise((resolve) => setTimeout(resolve, 1000))
    quiet = fs.existsSync(path.join(repo.dir, '.git', 'index.lock')) ? 0 : quiet + 1
  }
  fs.rmSync(copy, { recursive: true, force: true })

  console.log(`     load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`)
  const names = { stage: ['Stage All', 'git add -A'], unstage: ['Unstage All', 'git reset -q'], commit: ['Commit', 'git commit'] }
  for (const key of ['stage', 'unstage', 'commit'] as const) {
    const [what, command] = names[key]
    const g = median(git[key])
    console.log(`     ${what} of ${FILES} files until the list shows it: median ${Math.round(median(ui[key]))} ms = ${(median(ui[key]) / g).toFixed(2)} × (${command} + git status, median ${Math.round(g)} ms); ` +
      `longest task ${Math.round(Math.max(...longest[key]))} ms (runs ${ms(ui[key])}; git ${ms(git[key])})`)
    reportGoal({ row: `${what} 20 000 files`, took: median(ui[key]), git: g, ratio: 1.5, longest: Math.max(...longest[key]) })
  }
})
