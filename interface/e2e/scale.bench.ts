// Screens at a large repository's scale, in one seeded history of about 80 000 commits with
// 10 000 branches and 10 000 tags (bigRepos.ts `largeHistory`), each against the git reads
// behind it timed in the same run (interleaved):
// - the Branches tab: from the listing's answer to its first rows, the longest main-thread task
//   while it opens (again after leaving it, each time) and while its list is scrolled end to
//   end, how many elements the page holds, and the listing's own time (the click to its
//   answer) against git's reads of the same refs and counts;
// - the Tags dialog: from the shortcut (as it reaches the page) to its first rows against
//   `git for-each-ref` of the tags' fields, and the longest task;
// - a deep history page the first time: `commit_history` of commit 50 000 on, asked through
//   the page's bridge for a revision whose order was never walked, against `git log --skip`.
//   scripts/test-browser --bench scale   (BENCH_PROFILE=1: where the main thread spends its time;
//   BENCH_TRACE=file.json: Chromium's trace of the openings and the scroll, one file per test)
import { execFileSync } from 'node:child_process'
import os from 'node:os'
import type { Page } from '@playwright/test'
import { largeHistory } from './bigRepos'
import { callSteps, changesPage, clickAt, firstRows, inputAt, instrument, longTasksOfTrace, nextAnswer, profile, reportGoal, timeGitMedian, timings } from './answerTiming'
import { test } from './fixtures'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const ms = (values: number[]) => values.map(Math.round).join(', ')
const load = () => os.loadavg().map((l) => l.toFixed(1)).join(' ')
// fewer with BENCH_RUNS, for a program that takes tens of seconds an opening
const RUNS = Number(process.env.BENCH_RUNS ?? 6)

const elementsInPage = (page: Page) => page.evaluate(() => document.getElementsByTagName('*').length)
const heapMb = (page: Page) => page.evaluate(() => {
  const memory = (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory
  return memory ? Math.round(memory.usedJSHeapSize / 1e6) : null
})

/** With BENCH_TRACE set, records Chromium's trace of the page until the step answered is run. */
async function trace(page: Page, name: string): Promise<() => Promise<void>> {
  if (!process.env.BENCH_TRACE) return async () => {}
  const file = process.env.BENCH_TRACE.replace(/(\.json)?$/, `-${name}.json`)
  const categories = (process.env.BENCH_TRACE_CATEGORIES ?? 'devtools.timeline,blink,v8.execute,disabled-by-default-devtools.timeline').split(',')
  await page.context().browser()!.startTracing(page, { path: file, categories })
  return async () => {
    await page.context().browser()!.stopTracing()
    console.log(`     main-thread tasks over 100 ms (${file}): ${longTasksOfTrace(file).join(', ') || 'none'}`)
  }
}

/** Scrolls a list end to end in steps; answers the longest task meanwhile. */
async function scrollEndToEnd(page: Page, list: ReturnType<Page['locator']>): Promise<number> {
  await timings(page, true)
  for (let step = 0; step <= 40; step++) {
    await list.evaluate((el, f) => { el.scrollTop = el.scrollHeight * f }, step / 40)
    await page.waitForTimeout(30)
  }
  return (await timings(page)).longest
}

test('the Branches tab with 10 000 branches', async ({ context, newRepo, open }) => {
  test.setTimeout(1_800_000)
  const repo = newRepo()
  largeHistory(repo)
  const { page, address } = await changesPage(context, open, repo.dir, false)
  await instrument(page, 'branch_listing', '[data-testid^="branch-row-"]')
  await page.goto(address.href)
  await page.locator('[data-branch]', { hasText: 'main' }).waitFor({ timeout: 120_000 })
  await page.waitForTimeout(1500)

  // full ref names, as the listing reads them: git's short form checks every name against the
  // other refs, two thirds of this read's time over fifteen thousand refs
  const fields = ['%(refname)', '%(committerdate:unix)', '%(objectname:short)', '%(authorname)'].join('%1f')
  const gitReads = [
    ['for-each-ref', `--format=${fields}`, 'refs/heads', 'refs/remotes'],
    ['rev-list', '--parents', '--branches', '--remotes'],
    ['for-each-ref', '--format=%(refname)%1f%(HEAD)%1f%(upstream:short)%1f%(upstream:track)%1f%(committerdate:unix)%1f%(worktreepath)', 'refs/heads'],
  ]
  const tab = page.getByRole('tab', { name: /Branches/ })
  const shown: number[] = []
  const listed: number[] = []
  const git: number[] = []
  const longest: number[] = []
  let elements = 0
  let heap: number | null = null
  const opening = await profile(page, 'while opening')
  const traced = await trace(page, 'branches')
  for (let run = 0; run <= RUNS; run++) {
    await nextAnswer(page)
    const at = await clickAt(tab)
    await firstRows(page)
    await page.waitForTimeout(500)
    const t = await timings(page)
    console.log(`     run ${run} steps (ms from the click): ${await callSteps(page, at)}`)
    elements = await elementsInPage(page)
    heap = await heapMb(page)
    git.push(timeGitMedian(repo.dir, gitReads, 1))
    // leaving the tab, to come back to it in the next run
    await page.getByRole('tab', { name: /Changes/ }).click()
    await page.getByTestId('branches-pane').waitFor({ state: 'detached' })
    await page.waitForTimeout(500)
    if (run === 0) continue // the first opening warms the caches
    shown.push(t.firstRowsAt! - t.answerAt!)
    listed.push(t.answerAt! - at)
    longest.push(t.longest)
  }
  await opening()

  await tab.click()
  const list = page.getByTestId('branches-pane').getByRole('grid', { name: 'Branches' })
  await list.waitFor()
  await page.waitForTimeout(500)
  const scrolled = await scrollEndToEnd(page, list)
  await traced()
  const rowsInPage = await page.locator('[data-testid^="branch-row-"]').count()
  await page.close()

  console.log(`     load ${load()}`)
  console.log(`     first rows after the answer: median ${Math.round(median(shown))} ms (runs ${ms(shown)}); longest task ${Math.round(median(longest))} ms (runs ${ms(longest)}), ${Math.round(scrolled)} ms scrolling end to end`)
  console.log(`     listing (click to answer): median ${Math.round(median(listed))} ms (runs ${ms(listed)}); git's reads of the same refs and counts: median ${Math.round(median(git))} ms (runs ${ms(git)})`)
  console.log(`     ${elements} elements in the page with the tab open, ${rowsInPage} rows; script heap ${heap ?? '?'} MB`)
  reportGoal({ row: 'Branches 10 000: first rows after the answer', took: median(shown), ms: 300, longest: Math.max(median(longest), scrolled) })
  reportGoal({ row: 'Branches 10 000: listing', took: median(listed), git: median(git), ratio: 1.5, longest: Math.max(median(longest), scrolled) })
})

test('the Tags dialog with 10 000 tags', async ({ context, newRepo, open }) => {
  test.setTimeout(1_800_000)
  const repo = newRepo()
  largeHistory(repo)
  const { page, address } = await changesPage(context, open, repo.dir, false)
  await instrument(page, 'tags', '[data-testid="tag-row"]')
  await page.goto(address.href)
  await page.locator('[data-branch]', { hasText: 'main' }).waitFor({ timeout: 120_000 })
  await page.waitForTimeout(1500)

  const format = ['%(refname:lstrip=2)', '%(objecttype)', '%(objectname)', '%(*objectname)', '%(creatordate:iso-strict)',
    '%(creatordate:unix)', '%(contents:subject)'].join('%1f')
  const dialog = page.getByRole('dialog', { name: 'Tags' })
  const took: number[] = []
  // from the benchmark's moment before it sends the key, the driver's way included
  const sent: number[] = []
  const git: number[] = []
  const gitTag: number[] = []
  const longest: number[] = []
  let elements = 0
  const opening = await profile(page, 'while opening')
  const traced = await trace(page, 'tags')
  for (let run = 0; run <= RUNS; run++) {
    await nextAnswer(page)
    const at = await page.evaluate(() => performance.now())
    await page.keyboard.press('Control+t')
    await firstRows(page)
    await page.waitForTimeout(500)
    const t = await timings(page)
    console.log(`     run ${run} steps (ms from the shortcut): ${await callSteps(page, at)}`)
    const pressed = await inputAt(page)
    elements = await elementsInPage(page)
    git.push(timeGitMedian(repo.dir, [['for-each-ref', `--format=${format}`, 'refs/tags']], 1))
    gitTag.push(timeGitMedian(repo.dir, [['tag']], 1))
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
    await page.waitForTimeout(500)
    if (run === 0) continue
    took.push(t.firstRowsAt! - pressed!)
    sent.push(t.firstRowsAt! - at)
    longest.push(t.longest)
  }
  await opening()

  await page.keyboard.press('Control+t')
  const list = dialog.getByRole('grid', { name: 'Tags' })
  await list.waitFor()
  await page.waitForTimeout(500)
  const scrolled = await scrollEndToEnd(page, list)
  await traced()
  const rowsInPage = await page.getByTestId('tag-row').count()
  await page.close()

  console.log(`     load ${load()}`)
  console.log(`     first rows after the shortcut reached the page: median ${Math.round(median(took))} ms (runs ${ms(took)}); after the benchmark sent it: median ${Math.round(median(sent))} ms (runs ${ms(sent)}); git for-each-ref of the same fields: median ${Math.round(median(git))} ms (runs ${ms(git)}); git tag: median ${Math.round(median(gitTag))} ms`)
  console.log(`     longest task ${Math.round(median(longest))} ms (runs ${ms(longest)}), ${Math.round(scrolled)} ms scrolling end to end; ${elements} elements in the page, ${rowsInPage} rows`)
  reportGoal({ row: 'Tags 10 000', took: median(took), git: median(git), ratio: 1.5, longest: Math.max(median(longest), scrolled) })
})

test('a deep history page the first time', async ({ context, newRepo, open }) => {
  test.setTimeout(1_800_000)
  const repo = newRepo()
  largeHistory(repo)
  const { page, address } = await changesPage(context, open, repo.dir, false)
  await page.goto(address.href)
  await page.locator('[data-branch]', { hasText: 'main' }).waitFor({ timeout: 120_000 })
  await page.waitForTimeout(1500)

  const SKIP = 50_000
  const total = Number(repo.git('rev-list', '--count', 'HEAD').trim())
  const format = 'format:' + ['%H', '%h', '%an', '%ae', '%aI', '%P', '%s', '%b'].map((p) => `${p}%x00`).join('')
  const expected = execFileSync('git', ['log', '--format=%H', '--max-count=50', `--skip=${SKIP}`, 'HEAD'], { cwd: repo.dir, encoding: 'utf8' }).trim().split('\n')
  // The same commit by names never asked before: each is a revision whose order was never walked.
  // Thirty pages, not seven: git's own time for the page moves 15-45 ms from run to run, and a
  // median of seven against seven read a ratio near 1.1 anywhere from 0.85 to 1.25.
  const names = ['HEAD', 'main', 'refs/heads/main', ...Array.from({ length: 14 }, (_, i) => [`main${'~0'.repeat(i + 1)}`, `HEAD${'^0'.repeat(i + 1)}`]).flat()]
  const took: number[] = []
  const git: number[] = []
  for (const [run, revision] of names.entries()) {
    const answer = await page.evaluate(async ({ root, revision, skip }) => {
      const args = { root, revision, limit: 50, skip }
      const at = performance.now()
      // through whichever bridge the page has: the desktop window's message channel, or HTTP
      const handler = (window as unknown as { webkit?: { messageHandlers?: { velmor?: { postMessage(m: string): Promise<unknown> } } } })
        .webkit?.messageHandlers?.velmor
      let envelope: { ok: boolean; value?: { hash: string }[] }
      if (handler) {
        envelope = (await handler.postMessage(JSON.stringify({ cmd: 'commit_history', args }))) as typeof envelope
      } else {
        const token = new URLSearchParams(location.search).get('token') ?? ''
        const response = await fetch('/__velmor/invoke', {
          method: 'POST', headers: { 'content-type': 'application/json', 'x-velmor-token': token },
          body: JSON.stringify({ page: 'bench', window: 'main', cmd: 'commit_history', args }),
        })
        envelope = await response.json()
      }
      return { took: performance.now() - at, hashes: envelope.ok ? envelope.value!.map((c) => c.hash) : [] }
    }, { root: repo.dir, revision, skip: SKIP })
    if (answer.hashes.join('\n') !== expected.join('\n')) throw new Error(`the page of ${revision} is not git's`)
    // The host walks the revision's order for the pages after it once the page is answered, about
    // twice as far as the page: git is timed, and the next page asked, once that walk is done.
    await page.waitForTimeout(3 * answer.took)
    const g = timeGitMedian(repo.dir, [['log', '--no-show-signature', `--pretty=${format}`, '--max-count=50', `--skip=${SKIP}`, '--end-of-options', 'HEAD', '--']], 1)
    if (run === 0) continue // the first warms the caches
    took.push(answer.took)
    git.push(g)
  }
  await page.close()

  console.log(`     load ${load()}`)
  console.log(`     commits ${SKIP} to ${SKIP + 50} of ${total}, each the first page asked of its revision: median ${Math.round(median(took))} ms (runs ${ms(took)}); git log --skip: median ${Math.round(median(git))} ms (runs ${ms(git)})`)
  reportGoal({ row: 'deep history page, the first time', took: median(took), git: median(git), ratio: 1.2, longest: 0 })
})
