// Opens a merge window on a 30 000-line file with three conflicts and reports the time to the
// first rows (from the page's start and from the answer reaching its main thread), the longest
// main-thread task while opening, and the time and longest task of taking a side.
//   scripts/test-browser --bench merge.bench   (BENCH_PROFILE=1: where the main thread spends its time;
//   BENCH_TRACE=file.json: Chromium's trace of the choices, and how long each long task waited on the compositor;
//   BENCH_TASKS=1: what ran in each long task of the 200-conflict window's opening)
import type { BrowserContext, Page } from '@playwright/test'
import { test } from './fixtures'
import { execFileSync, spawnSync } from 'node:child_process'
import { clickAt, instrument, longTaskCallbacks, longTasksOfTrace, phases, probeTasks, profile, reportGoal, timings } from './answerTiming'
import { conflicted } from './conflicts'
import { desktopMode, type DesktopPage } from './desktop'

/**
 * The merge window on `address`, opened as the application opens it: a window of its own once
 * the main window has started (a person opens a conflicted file from it), so the main window's
 * own start does not run beside the merge window's. In the desktop window the program opens a
 * new window with its own web view; in Chromium the page is a fresh one.
 */
async function mainWindowThenMerge(open: (file: string) => Promise<Page>, context: BrowserContext): Promise<{ page: Page; address: URL }> {
  const main = await open('index.html')
  await main.locator('header').waitFor()
  // its first requests (the update check, the repositories' list) answered
  await main.waitForTimeout(1000)
  const address = new URL(main.url())
  address.pathname = address.pathname.replace(/index\.html$/, 'merge.html')
  return { page: await context.newPage(), address }
}

function openMergeWindow(page: Page, address: URL): Promise<unknown> {
  return desktopMode ? (page as unknown as DesktopPage).openWindow(address.href, 'merge-huge-ts') : page.goto(address.href)
}

test('merge window on a 30 000-line file', async ({ open, newRepo, context }) => {
  const lines = (change: Record<number, string> = {}) =>
    Array.from({ length: 30000 }, (_, i) => change[i + 1] ?? `export const line${i + 1} = ${i + 1}`).join('\n') + '\n'
  const repo = conflicted(
    newRepo,
    { 'huge.ts': lines() },
    { 'huge.ts': lines({ 10: 'ours 10', 15000: 'ours 15000', 29000: 'ours 29000' }) },
    { 'huge.ts': lines({ 10: 'theirs 10', 15000: 'theirs 15000', 29000: 'theirs 29000' }) },
  )

  const { page, address } = await mainWindowThenMerge(open, context)
  await instrument(page, 'merge_view')
  address.searchParams.set('root', repo.dir)
  address.searchParams.set('path', 'huge.ts')
  const opening = await profile(page, 'while opening')
  // BENCH_TRACE=file: Chromium's own record of the opening and the choices (style, layout, paint, scripts)
  const tracing = process.env.BENCH_TRACE
  if (tracing) await context.browser()!.startTracing(page, { path: tracing, categories: (process.env.BENCH_TRACE_CATEGORIES ?? 'devtools.timeline,blink,v8.execute,disabled-by-default-devtools.timeline').split(',') })
  await openMergeWindow(page, address)
  await page.getByTestId('resolved-count').waitFor({ timeout: 120_000 })
  await page.waitForFunction(() => document.querySelector('.code-line [class*="tok-"]') !== null, undefined, { timeout: 120_000 })
  await page.waitForTimeout(500)
  const opened = await timings(page, true)
  await opening()
  const choosing = await profile(page, 'while choosing')

  const choices: number[] = []
  let longestChoice = 0
  for (const [i, side] of [[0, 'ours'], [1, 'theirs'], [2, 'ours']] as const) {
    if (i > 0) {
      await page.getByRole('button', { name: 'Next conflict' }).click()
      await page.waitForTimeout(800)
      await timings(page, true)
    }
    const started = await page.evaluate(() => performance.now())
    await page.locator(`[aria-label="Take ${side}"][data-conflict="${i}"]`).click()
    await page.waitForFunction((n) => document.querySelector('[data-testid="resolved-count"]')?.textContent?.startsWith(`${n} of`), i + 1)
    const done = await page.evaluate(() => new Promise<number>((resolve) => requestAnimationFrame(() => resolve(performance.now()))))
    await page.waitForTimeout(300)
    choices.push(done - started)
    longestChoice = Math.max(longestChoice, (await timings(page)).longest)
  }
  await choosing()
  if (tracing) {
    await context.browser()!.stopTracing()
    console.log(`     main-thread tasks over 100 ms while choosing (with "Next conflict"): ${longTasksOfTrace(tracing).join(', ') || 'none'}`)
  }
  const median = [...choices].sort((a, b) => a - b)[1]
  console.log(`     first rows ${Math.round(opened.firstRowsAt ?? -1)} ms after the page's start, ${Math.round((opened.firstRowsAt ?? 0) - (opened.answerAt ?? 0))} ms after the answer reached the main thread`)
  console.log(`     longest main-thread task while opening: ${Math.round(opened.longest)} ms (${Math.round(opened.longestAfterAnswer)} ms from the answer on)`)
  console.log(`     a choice: median ${Math.round(median)} ms to the next frame (${choices.map(Math.round).join(', ')}), longest task ${Math.round(longestChoice)} ms`)
})

// A 30 000-line file with 200 conflicts (every 150th line, each a few lines long on both sides):
// the first rows, the longest main-thread task while opening, while jumping to the last conflict
// and on a choice there.
test('merge window on a 30 000-line file with 200 conflicts', async ({ open, newRepo, context }) => {
  const lines = (tag: string) => {
    const out: string[] = []
    for (let i = 1; i <= 30000; i++) {
      if (tag && i % 150 === 75) out.push(`${tag} ${i}`, `  ${tag}.call(${i})`)
      else out.push(`export const line${i} = ${i}`)
    }
    return out.join('\n') + '\n'
  }
  const repo = conflicted(newRepo, { 'huge.ts': lines('') }, { 'huge.ts': lines('ours') }, { 'huge.ts': lines('theirs') })

  const { page, address } = await mainWindowThenMerge(open, context)
  await instrument(page, 'merge_view')
  await probeTasks(page)
  // when each pane first shows colours, and how many rows each pane holds then
  await page.addInitScript(() => {
    const seen: string[] = []
    ;(window as unknown as { colours_: string[] }).colours_ = seen
    // looked for until all three have them, so the later steps run without it
    new MutationObserver((_, observer) => {
      for (const pane of document.querySelectorAll<HTMLElement>('[data-pane]')) {
        const name = pane.dataset.pane!
        if (seen.some((s) => s.startsWith(name)) || !pane.querySelector('[class*="tok-"]')) continue
        seen.push(`${name} ${Math.round(performance.now())} (${pane.querySelectorAll('.code-line').length} rows)`)
      }
      if (seen.length === 3) observer.disconnect()
    }).observe(document, { childList: true, subtree: true })
  })
  address.searchParams.set('root', repo.dir)
  address.searchParams.set('path', 'huge.ts')
  const opening = await profile(page, 'while opening')
  const tracing = process.env.BENCH_TRACE
  if (tracing) await context.browser()!.startTracing(page, { path: tracing, categories: (process.env.BENCH_TRACE_CATEGORIES ?? 'devtools.timeline,blink,v8.execute,disabled-by-default-devtools.timeline').split(',') })
  await openMergeWindow(page, address)
  await page.getByTestId('resolved-count').waitFor({ timeout: 120_000 })
  await page.waitForFunction(() => document.querySelector('.code-line [class*="tok-"]') !== null, undefined, { timeout: 120_000 })
  await page.waitForTimeout(500)
  const opened = await timings(page, true)
  const timeline = await phases(page)
  // the long tasks of the opening, to set beside the moments of the page's start
  const openingTasks = await page.evaluate(() => ((window as unknown as { tasks_?: number[][] }).tasks_ ?? []).map(([at, took]) => `${at}+${took}`).join(' '))
  const colours = await page.evaluate(() => (window as unknown as { colours_: string[] }).colours_.join(', '))
  for (const line of await longTaskCallbacks(page, 0)) console.log(`     opening: ${line}`)
  await opening()
  const count = await page.getByTestId('resolved-count').textContent()
  if (count !== '0 of 200 resolved') throw new Error(`expected 200 conflicts, the window says "${count}"`)

  // the last conflict, reached with "Previous conflict" from the first (BENCH_PROFILE=1: where the
  // jump's time goes); the choice is timed once the scroll there has settled (two reads apart
  // agree), so the rows it brings in are not counted as the choice's
  const jumping = await profile(page, 'while jumping')
  await page.getByRole('button', { name: 'Previous conflict' }).click()
  await page.locator('[aria-label="Take theirs"][data-conflict="199"]').waitFor({ timeout: 60_000 })
  const scrollTop = () => page.locator('[data-row-scroller]').evaluate((el) => el.scrollTop)
  for (let last = -1, now = await scrollTop(); now !== last; last = now, now = await scrollTop()) await page.waitForTimeout(400)
  const jumped = await timings(page, true)
  await jumping()
  const choosing = await profile(page, 'while choosing')
  // clicked in the page's own task, and the frame that shows the choice noted there: the
  // round trips of a driver on a loaded machine are not the choice's
  await page.evaluate(() => {
    const w = window as unknown as { shownAt?: number }
    const badge = document.querySelector('[data-testid="resolved-count"]')!
    new MutationObserver((_, observer) => {
      if (!badge.textContent?.startsWith('1 of')) return
      observer.disconnect()
      requestAnimationFrame(() => { w.shownAt = performance.now() })
    }).observe(badge, { childList: true, characterData: true, subtree: true })
  })
  const started = await clickAt(page.locator('[aria-label="Take theirs"][data-conflict="199"]'))
  await page.waitForFunction(() => (window as unknown as { shownAt?: number }).shownAt !== undefined)
  const done = await page.evaluate(() => (window as unknown as { shownAt: number }).shownAt)
  await page.waitForTimeout(300)
  const chosen = await timings(page)
  await choosing()
  if (tracing) {
    await context.browser()!.stopTracing()
    console.log(`     main-thread tasks over 100 ms while opening and choosing: ${longTasksOfTrace(tracing).join(', ') || 'none'}`)
  }
  console.log(`     first rows ${Math.round(opened.firstRowsAt ?? -1)} ms after the page's start, ${Math.round((opened.firstRowsAt ?? 0) - (opened.answerAt ?? 0))} ms after the answer reached the main thread`)
  console.log(`     longest main-thread task while opening: ${Math.round(opened.longest)} ms (${Math.round(opened.longestAfterAnswer)} ms from the answer on)`)
  console.log(`     the page's start (ms): ${timeline}`)
  console.log(`     long tasks until the first colours (start+ms): ${openingTasks || 'none'}; colours from: ${colours}`)
  console.log(`     the jump to the last conflict: longest task ${Math.round(jumped.longest)} ms`)
  console.log(`     a choice at the last conflict: ${Math.round(done - started)} ms to the next frame, longest task ${Math.round(chosen.longest)} ms`)
  // git's own three-way merge of the same stages, for scale (it exits with the conflicts' count)
  execFileSync('sh', ['-c', 'for s in 1 2 3; do git show ":$s:huge.ts" > ".git/stage$s"; done'], { cwd: repo.dir })
  const gitRuns: number[] = []
  for (let run = 0; run < 5; run++) {
    const at = process.hrtime.bigint()
    spawnSync('git', ['merge-file', '-p', '.git/stage2', '.git/stage1', '.git/stage3'], { cwd: repo.dir, maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'ignore'] })
    gitRuns.push(Number(process.hrtime.bigint() - at) / 1e6)
  }
  const git = gitRuns.sort((a, b) => a - b)[2]
  reportGoal({ row: 'merge window: 30 000 lines, 200 conflicts', took: opened.firstRowsAt ?? Infinity, git, ms: 300, longest: Math.max(opened.longest, jumped.longest, chosen.longest) })
})
