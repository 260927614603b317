// The Changes tab with 20 000 and with 100 000 changed files (all staged, so nothing is staged
// on top of the benchmark): the time from the snapshot's answer reaching the page (the page's
// own fetch, or the answer worker's message) to the list's first rows, the longest main-thread
// task while it loads, scrolls end to end and refreshes, and the row elements in the page.
// `git status` of the same repository is timed in the same run, for information, and each
// load's steps are listed from the answer on (the worker's, the first rows, the frame after them),
// then each step's mean and median over the loads: the desktop window's clock ticks in whole
// milliseconds, so a step of half a millisecond shows only in the mean of many loads.
//   scripts/test-browser --bench changes   (BENCH_PROFILE=1: where the main thread spends its time)
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { callSteps, changesPage, instrument, nextAnswer, profile, reportGoal, timeGitMedian, timings } from './answerTiming'
import { test } from './fixtures'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const ms = (values: number[]) => values.map(Math.round).join(', ')
const status = ['status', '--porcelain=v2', '-z', '--untracked-files=all']

for (const files of [20_000, 100_000]) {
  const label = files.toLocaleString('en').replace(',', ' ')
  test(`Changes list of ${label} changed files`, async ({ context, newRepo, open }) => {
    const repo = newRepo()
    const perFolder = 100
    for (let d = 0; d < files / perFolder; d++) {
      const folder = path.join(repo.dir, `module${d}`)
      fs.mkdirSync(folder)
      for (let f = 0; f < perFolder; f++) fs.writeFileSync(path.join(folder, `file${f}.ts`), `export const value = ${d * 100 + f}\n`)
    }
    repo.git('add', '-A')
    repo.git('-c', 'gc.auto=0', 'commit', '-q', '-m', 'files')
    for (let d = 0; d < files / perFolder; d++) {
      for (let f = 0; f < perFolder; f++) fs.appendFileSync(path.join(repo.dir, `module${d}`, `file${f}.ts`), '// changed\n')
    }
    repo.git('add', '-A')
    // git's order is the list's: its last path is the last row
    const names = execFileSync('git', ['diff', '--cached', '--name-only', '-z'], { cwd: repo.dir, encoding: 'utf8', maxBuffer: 1 << 30 })
    const last = names.split('\0').filter(Boolean).at(-1)!

    const { page, address } = await changesPage(context, open, repo.dir, false)
    await instrument(page, 'repository_snapshot', '[data-changed-file]')

    const shown: number[] = []
    const loadLongest: number[] = []
    const rowCounts: number[] = []
    const steps: string[] = []
    const watching = await profile(page, `changes ${label}`)
    for (let run = 0; run < 11; run++) {
      if (run === 0) await page.goto(address.href)
      else await page.reload()
      await page.locator('[data-changed-file]').first().waitFor({ timeout: 180_000 })
      await page.waitForTimeout(1000)
      const t = await timings(page)
      const rows = await page.locator('[data-changed-file]').count()
      // the first load warms the backend's and the system's caches
      if (run === 0) continue
      shown.push((t.firstRowsAt ?? NaN) - (t.answerAt ?? NaN))
      loadLongest.push(t.longestAfterAnswer)
      rowCounts.push(rows)
      steps.push(await callSteps(page, t.answerAt ?? 0))
    }

    // scrolling through the whole list
    await timings(page, true)
    const scroller = page.locator('[data-file-rows]')
    for (let step = 1; step <= 40; step++) {
      await scroller.evaluate((el, f) => { el.scrollTop = el.scrollHeight * f }, step / 40)
      await page.waitForTimeout(30)
    }
    await page.waitForTimeout(300)
    const scrollLongest = (await timings(page, true)).longest
    const rowsAfterScroll = await page.locator('[data-changed-file]').count()
    const lastShown = await page.locator(`[data-changed-file][data-path="${last}"]`).count()

    // a refresh after a change on disk: the whole list is read again
    const refreshLongest: number[] = []
    for (let run = 0; run < 3; run++) {
      await nextAnswer(page)
      const file = `extra${run}.txt`
      repo.write(file, 'new\n')
      await page.waitForFunction((f) => {
        const list = document.querySelector('[data-file-rows]')
        if (list) list.scrollTop = list.scrollHeight
        return document.querySelector(`[data-changed-file][data-path="${f}"]`) !== null
      }, file, { timeout: 120_000 })
      await page.waitForTimeout(1500)
      refreshLongest.push((await timings(page)).longest)
    }
    await watching()
    await page.close()
    for (let quiet = 0, waited = 0; quiet < 3 && waited < 60; waited++) {
      await new Promise((resolve) => setTimeout(resolve, 1000))
      quiet = fs.existsSync(path.join(repo.dir, '.git', 'index.lock')) ? 0 : quiet + 1
    }
    const git = timeGitMedian(repo.dir, [status])

    console.log(`     first rows after the snapshot's answer: median ${Math.round(median(shown))} ms (runs ${ms(shown)}; git status ${Math.round(git)} ms)`)
    for (const line of steps) console.log(`     steps from the answer (ms): ${line}`)
    const byStep = new Map<string, number[]>()
    for (const line of steps) {
      for (const step of line.split(', ')) {
        const cut = step.lastIndexOf(' ')
        const at = byStep.get(step.slice(0, cut)) ?? []
        byStep.set(step.slice(0, cut), [...at, Number(step.slice(cut + 1))])
      }
    }
    const mean = (values: number[]) => values.reduce((sum, v) => sum + v, 0) / values.length
    console.log(`     each step's mean / median over the loads (ms): ${[...byStep].sort((a, b) => mean(a[1]) - mean(b[1]))
      .map(([name, at]) => `${name} ${mean(at).toFixed(1)} / ${median(at)}${at.length < steps.length ? ` (${at.length} loads)` : ''}`).join(', ')}`)
    console.log(`     longest main-thread task while loading (from the answer on): runs ${ms(loadLongest)}`)
    console.log(`     longest main-thread task while scrolling through the list: ${Math.round(scrollLongest)} ms`)
    console.log(`     longest main-thread task during a refresh after a change: runs ${ms(refreshLongest)}`)
    console.log(`     file rows in the page: ${median(rowCounts)} at the top, ${rowsAfterScroll} at the bottom (last file shown: ${lastShown === 1}), of ${files} files`)
    // git status is printed for information only: the goal is 300 ms from the answer
    console.log(`     (git status of the same repository: ${Math.round(git)} ms)`)
    reportGoal({
      row: `Changes list ${label} files`, took: median(shown), ms: 300,
      longest: Math.max(...loadLongest, scrollLongest, ...refreshLongest),
    })
  })
}
