// Opens a heavily rewritten file's diff between two versions: a C-like file of about 3 500 lines
// grown to 7 000 over years (bench/rewrite.py: functions dropped, moved and edited, more new ones
// than it had), stashed, and its diff shown from the Stashes tab (file_diff_between of the
// stash's base and head). Reports the time from the click to the first rows as a ratio to
// `git diff` between the same two commits, timed in the same run, and the longest main-thread task.
//   scripts/test-browser --bench rewrite.bench   (BENCH_PROFILE=1: where the page's time went)
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, test } from './fixtures'
import { callSteps, instrument, phases, nextAnswer, profile, reportGoal, timeGitMedian, timings, type Timings } from './answerTiming'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const generator = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'bench', 'rewrite.py')
// BENCH_RUNS: openings, the first of which only warms the caches
const runs = Math.max(2, Number(process.env.BENCH_RUNS ?? 5))

test('open a heavily rewritten file between two versions', async ({ openMain, newRepo }) => {
  const repo = newRepo()
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rewrite-'))
  execFileSync('python3', [generator, '2', '110', path.join(scratch, 'old.c'), path.join(scratch, 'new.c')])
  repo.write('diff.c', fs.readFileSync(path.join(scratch, 'old.c')))
  repo.commitAll('old')
  repo.write('diff.c', fs.readFileSync(path.join(scratch, 'new.c')))
  fs.rmSync(scratch, { recursive: true })
  repo.git('stash', 'push', '-q', '-m', 'rewritten')

  const page = await openMain([repo.dir])
  await instrument(page, 'file_diff_between')
  await page.reload()
  await page.getByRole('tab', { name: /Stashes/ }).click()
  const pane = page.getByTestId('stashes-pane')
  const stash = pane.getByTestId('stash-row').first().getByTitle('See what is in this stash')
  const contents = page.getByTestId('stash-contents')

  const afterClick: number[] = []
  const longest: number[] = []
  // with BENCH_PROFILE, where the openings' main-thread time went
  const opening = await profile(page, 'while opening')
  for (let run = 0; run < runs; run++) {
    // every opening starts from the tab reloaded, with nothing open
    if (run > 0) {
      await page.reload()
      await page.getByRole('tab', { name: /Stashes/ }).click()
    }
    await stash.waitFor({ timeout: 60_000 })
    await page.waitForTimeout(300)
    await nextAnswer(page)
    await timings(page, true)
    const clickedAt = await stash.evaluate((el) => {
      const at = performance.now()
      ;(el as HTMLElement).click()
      return at
    })
    await page.waitForFunction(() => (window as unknown as { timing: Timings }).timing.firstRowsAt !== null, undefined, { timeout: 120_000 })
    await expect(contents.locator('.code-line').first()).toBeVisible()
    await page.waitForTimeout(800)
    const t = await timings(page)
    console.log(`     run ${run} steps (ms from the click): ${await callSteps(page, clickedAt)}`)
    if (process.env.BENCH_PHASES) console.log(`     run ${run} phases (ms from the start, click at ${Math.round(clickedAt)}): ${await phases(page)}`)
    if (run === 0) continue
    afterClick.push(t.firstRowsAt! - clickedAt)
    longest.push(t.longest)
  }
  await opening()
  const git = timeGitMedian(repo.dir, [['diff', 'stash@{0}^1', 'stash@{0}', '--', 'diff.c']], runs)
  const numstat = repo.git('diff', '--numstat', 'stash@{0}^1', 'stash@{0}', '--', 'diff.c').trim().split(/\s+/)
  console.log(`     diff.c +${numstat[0]} -${numstat[1]} by git; first rows after the click: median ${Math.round(median(afterClick))} ms (runs ${afterClick.map(Math.round).join(', ')}); git diff ${git.toFixed(0)} ms`)
  reportGoal({ row: 'rewritten file between two versions', took: median(afterClick), git, ratio: 1.5, ms: 300, longest: Math.max(...longest) })
})
