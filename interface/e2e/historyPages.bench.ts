// The History view of a 39 000-commit history and the blame of an 8 000-line file changed by
// 400 commits, each against the git command behind it timed in the same run (interleaved):
// a page of the history from the moment it is asked for (the view opened, or the list
// scrolled to its end) to its first row in the page, against `git log` of that page; the
// blame from the click to its first rows, against `git blame --porcelain` of the file; the
// longest main-thread task while opening, paging and scrolling end to end.
//   scripts/test-browser --bench historyPages   (BENCH_PROFILE=1: where the main thread spends its time)
import { execFileSync } from 'node:child_process'
import os from 'node:os'
import type { Page } from '@playwright/test'
import { blamedFile, longHistory } from './bigRepos'
import { clickAt, firstRows, instrument, nextAnswer, profile, reportGoal, timings } from './answerTiming'
import { test, type Repo } from './fixtures'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const ms = (values: number[]) => values.map(Math.round).join(', ')
const load = () => os.loadavg().map((l) => l.toFixed(1)).join(' ')

function timeGit(dir: string, args: string[]): number {
  const started = process.hrtime.bigint()
  execFileSync('git', args, { cwd: dir, maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'ignore'] })
  return Number(process.hrtime.bigint() - started) / 1e6
}

// The log of one page, as the backend asks for it.
const logFormat = 'format:' + ['%H', '%h', '%an', '%ae', '%aI', '%P', '%s', '%b'].map((p) => `${p}%x00`).join('')
const pageLog = (skip: number) =>
  ['log', '--no-show-signature', `--pretty=${logFormat}`, '--max-count=50', `--skip=${skip}`, '--end-of-options', 'HEAD', '--']

/** A page of the main window on `repo`, the Changes tab in `view`, instrumented for `command`. */
async function windowOn(
  repo: Repo, view: string, command: string, rows: string,
  { context, open }: { context: import('@playwright/test').BrowserContext; open: (page: string) => Promise<Page> },
): Promise<Page> {
  const first = await open('index.html')
  const address = new URL(first.url())
  await first.close()
  const page = await context.newPage()
  await page.addInitScript(({ root, view }) => {
    if (sessionStorage.getItem('seeded')) return
    sessionStorage.setItem('seeded', 'yes')
    localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots: [root], current: root }))
    localStorage.setItem('kelvrin.changesView', view)
    localStorage.setItem('velmor.introduced', 'true')
  }, { root: repo.dir, view })
  await instrument(page, command, rows)
  await page.goto(address.href)
  return page
}

const viewRadio = (page: Page, name: string) => page.getByRole('radiogroup', { name: 'View' }).getByRole('radio', { name })

test('history pages of a 39 000-commit history', async ({ context, newRepo, open }) => {
  test.setTimeout(900_000)
  const repo = newRepo()
  longHistory(repo, 39_000)
  const hashes = execFileSync('git', ['rev-list', 'HEAD'], { cwd: repo.dir, encoding: 'utf8', maxBuffer: 1 << 30 }).trim().split('\n')
  const page = await windowOn(repo, 'workingTree', 'commit_history', '[data-testid="history-row"]', { context, open })
  await page.locator('[data-branch]', { hasText: 'main' }).waitFor({ timeout: 60_000 })
  await page.waitForTimeout(1500)

  // The first page, as the view opens.
  const opened: number[] = []
  const openedGit: number[] = []
  const openedLongest: number[] = []
  const opening = await profile(page, 'while opening')
  for (let run = 0; run < 7; run++) {
    await nextAnswer(page)
    const at = await clickAt(viewRadio(page, 'History'))
    await firstRows(page)
    await page.waitForTimeout(300)
    const t = await timings(page)
    const git = timeGit(repo.dir, pageLog(0))
    await viewRadio(page, 'Working tree').click()
    await page.getByTestId('history-list').waitFor({ state: 'detached' })
    await page.waitForTimeout(300)
    if (run === 0) continue // the first opening warms the caches
    opened.push(t.firstRowsAt! - at)
    openedGit.push(git)
    openedLongest.push(t.longest)
  }
  await opening()

  // Paging: the list scrolled to its end asks for the next page; its first row is timed.
  await viewRadio(page, 'History').click()
  const list = page.locator('[data-testid="history-list"] [data-row-scroller]')
  await list.waitFor()
  await page.waitForTimeout(500)
  const PAGES = 120
  const SAMPLE = 6
  const paged: number[] = []
  const pagedGit: number[] = []
  const paging = await profile(page, 'while paging')
  await timings(page, true)
  for (let k = 1; k <= PAGES; k++) {
    const took = await list.evaluate((el, hash) => new Promise<number>((resolve, reject) => {
      const at = performance.now()
      const seen = () => document.querySelector(`[data-hash="${hash}"]`) !== null
      const observer = new MutationObserver(() => {
        if (!seen()) return
        observer.disconnect()
        resolve(performance.now() - at)
      })
      observer.observe(el, { childList: true, subtree: true })
      setTimeout(() => reject(new Error(`no row ${hash}`)), 60_000)
      el.scrollTop = el.scrollHeight
    }), hashes[50 * k])
    if (k % SAMPLE === 0) {
      paged.push(took)
      pagedGit.push(timeGit(repo.dir, pageLog(50 * k)))
    }
  }
  await page.waitForTimeout(300)
  const pagedTimings = await timings(page, true)
  await paging()

  // Scrolling the loaded list end to end.
  for (let step = 0; step <= 40; step++) {
    await list.evaluate((el, f) => { el.scrollTop = el.scrollHeight * f }, (step % 2 ? 40 - step : step) / 40)
    await page.waitForTimeout(30)
  }
  const scrolled = await timings(page)
  const rowsInPage = await page.getByTestId('history-row').count()
  await page.close()

  console.log(`     load ${load()}`)
  console.log(`     first page as the view opens: median ${Math.round(median(opened))} ms (runs ${ms(opened)}); git log of it: median ${Math.round(median(openedGit))} ms (runs ${ms(openedGit)}); longest task ${Math.round(median(openedLongest))} ms`)
  console.log(`     pages scrolled to (every ${SAMPLE}th of ${PAGES}): median ${Math.round(median(paged))} ms (runs ${ms(paged)}); git log of each: median ${Math.round(median(pagedGit))} ms (runs ${ms(pagedGit)})`)
  console.log(`     longest main-thread task: ${Math.round(pagedTimings.longest)} ms while paging, ${Math.round(scrolled.longest)} ms while scrolling ${PAGES * 50 + 50} commits end to end; ${rowsInPage} rows in the page`)
  const ratios = paged.map((p, i) => p / pagedGit[i])
  console.log(`     page ratios to git: ${ratios.map((r) => r.toFixed(2)).join(', ')}`)
  reportGoal({
    row: 'history page', took: median([...opened, ...paged]), git: median([...openedGit, ...pagedGit]), ratio: 1.2,
    longest: Math.max(median(openedLongest), pagedTimings.longest, scrolled.longest),
  })
})

test('blame of 8 000 lines from 400 commits', async ({ context, newRepo, open }) => {
  test.setTimeout(600_000)
  const repo = newRepo()
  blamedFile(repo, 8000, 400)
  // one line changed, so the file is listed in the working tree to be focused
  repo.write('values.ts', repo.read('values.ts').toString().replace('value1 = ', 'value1 =  '))
  const page = await windowOn(repo, 'workingTree', 'blame', '[data-testid="blame-line"]', { context, open })
  await page.locator('[data-changed-file][data-path="values.ts"]').click({ timeout: 60_000 })
  await page.locator('.code-line').first().waitFor({ timeout: 60_000 })
  await page.waitForTimeout(1500)

  const toggle = page.getByRole('button', { name: 'Who last touched each line' })
  const took: number[] = []
  const git: number[] = []
  const longest: number[] = []
  const opening = await profile(page, 'while opening')
  for (let run = 0; run < 7; run++) {
    await nextAnswer(page)
    const at = await clickAt(toggle)
    await firstRows(page)
    await page.waitForTimeout(500)
    const t = await timings(page)
    const g = timeGit(repo.dir, ['blame', '--porcelain', '--', 'values.ts'])
    if (run < 6) {
      await toggle.click()
      await page.getByTestId('blame-pane').waitFor({ state: 'detached' })
      await page.waitForTimeout(800)
    }
    if (run === 0) continue // the first blame warms the caches
    took.push(t.firstRowsAt! - at)
    git.push(g)
    longest.push(t.longest)
  }
  await opening()

  const scrolling = await profile(page, 'while scrolling')
  await timings(page, true)
  const scroller = page.locator('[data-testid="blame-pane"] [data-row-scroller]')
  for (let step = 1; step <= 40; step++) {
    await scroller.evaluate((el, f) => { el.scrollTop = el.scrollHeight * f }, step / 40)
    await page.waitForTimeout(30)
  }
  const scrolled = await timings(page)
  await scrolling()
  const rowsInPage = await page.getByTestId('blame-line').count()
  await page.close()

  console.log(`     load ${load()}`)
  console.log(`     first blame rows after the click: median ${Math.round(median(took))} ms (runs ${ms(took)}); git blame --porcelain: median ${Math.round(median(git))} ms (runs ${ms(git)})`)
  console.log(`     longest main-thread task: ${Math.round(median(longest))} ms while opening (median; runs ${ms(longest)}), ${Math.round(scrolled.longest)} ms while scrolling end to end; ${rowsInPage} rows in the page`)
  reportGoal({
    row: 'blame 8 000 lines, 400 commits', took: median(took), git: median(git), ratio: 1.2,
    longest: Math.max(median(longest), scrolled.longest),
  })
})
