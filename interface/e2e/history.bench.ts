// A commit of 20 000 and one of 100 000 files opened in the History view: the time from the
// answer of its files reaching the page's main thread to the first file rows on screen, the
// same from the click, each also as a ratio to `git diff-tree` of the commit timed in the same
// run (alternating), the longest main-thread task while opening and while scrolling the list
// end to end, and the file rows in the page.
//   scripts/test-browser --bench history.bench   (BENCH_PROFILE=1: where the main thread spends its time)
import { execFileSync } from 'node:child_process'
import os from 'node:os'
import { wideCommit } from './bigRepos'
import { instrument, nextAnswer, profile, reportGoal, timings } from './answerTiming'
import { expect, test } from './fixtures'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const ms = (values: number[]) => values.map(Math.round).join(', ')

for (const count of [20_000, 100_000]) {
  test(`commit detail of ${count} files`, async ({ context, newRepo, open }) => {
    const repo = newRepo()
    wideCommit(repo, count)
    const hash = repo.git('rev-parse', 'HEAD~1').trim()

    const first = await open('index.html')
    const address = new URL(first.url())
    await first.close()
    const page = await context.newPage()
    await page.addInitScript((root) => {
      if (sessionStorage.getItem('seeded')) return
      sessionStorage.setItem('seeded', 'yes')
      localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots: [root], current: root }))
      localStorage.setItem('kelvrin.changesView', 'history')
      localStorage.setItem('velmor.introduced', 'true')
    }, repo.dir)
    await instrument(page, 'changed_files_in_commit', '[data-testid="commit-file"]')
    await page.goto(address.href)
    const rows = page.getByTestId('history-row')
    const wide = rows.filter({ hasText: `${count} files` })
    await wide.waitFor({ timeout: 60_000 })

    const afterAnswer: number[] = []
    const afterClick: number[] = []
    const longest: number[] = []
    const git: number[] = []
    const detail = page.getByTestId('commit-detail')
    const opening = await profile(page, 'while opening')
    for (let run = 0; run < 6; run++) {
      await rows.filter({ hasText: 'first' }).click()
      await expect(detail.getByTestId('commit-subject')).toHaveText('first', { timeout: 60_000 })
      await expect(detail.getByTestId('commit-file-count')).not.toHaveText(`${count} files`, { timeout: 60_000 })
      await page.waitForTimeout(300)
      await nextAnswer(page)
      const clickedAt = await wide.evaluate((el) => {
        const at = performance.now()
        ;(el as HTMLElement).click()
        return at
      })
      await page.waitForFunction(() => (window as unknown as { timing: { firstRowsAt: number | null } }).timing.firstRowsAt !== null, undefined, { timeout: 120_000 })
      await page.waitForTimeout(500)
      const t = await timings(page)
      const started = process.hrtime.bigint()
      execFileSync('git', ['diff-tree', '--no-commit-id', '--name-status', '-r', '-z', '--find-renames', hash], { cwd: repo.dir, maxBuffer: 1 << 30 })
      const gitMs = Number(process.hrtime.bigint() - started) / 1e6
      // the first opening warms the backend's and the system's caches
      if (run === 0) continue
      afterAnswer.push(t.firstRowsAt! - t.answerAt!)
      afterClick.push(t.firstRowsAt! - clickedAt)
      longest.push(t.longest)
      git.push(gitMs)
    }
    await opening()
    const inPage = await detail.getByTestId('commit-file').count()

    const scrolling = await profile(page, 'while scrolling')
    await timings(page, true)
    // the list's scroller (a plain list before it was windowed)
    const scroller = detail.locator('[data-commit-files], [role="list"]').first()
    for (let step = 1; step <= 40; step++) {
      await scroller.evaluate((el, f) => { el.scrollTop = el.scrollHeight * f }, step / 40)
      await page.waitForTimeout(30)
    }
    const scrolled = await timings(page)
    await scrolling()
    const atEnd = await detail.getByTestId('commit-file').count()
    await page.close()

    const g = median(git)
    console.log(`     load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; git diff-tree of the commit: median ${g.toFixed(0)} ms (runs ${ms(git)})`)
    console.log(`     first file rows after the answer: median ${Math.round(median(afterAnswer))} ms = ${(median(afterAnswer) / g).toFixed(2)} × git diff-tree (runs ${ms(afterAnswer)})`)
    console.log(`     first file rows after the click: median ${Math.round(median(afterClick))} ms = ${(median(afterClick) / g).toFixed(2)} × git diff-tree (runs ${ms(afterClick)})`)
    console.log(`     longest main-thread task: ${Math.round(median(longest))} ms while opening (median; runs ${ms(longest)}), ${Math.round(scrolled.longest)} ms while scrolling end to end`)
    console.log(`     file rows in the page: ${inPage} at the top, ${atEnd} at the end, of ${count}`)
    reportGoal({
      row: `commit detail ${count.toLocaleString('en').replace(',', ' ')} files`, took: median(afterAnswer), git: g, ms: 300,
      longest: Math.max(median(longest), scrolled.longest),
    })
  })
}
