// Opens four large diffs from the Changes tab and reports, for each, the time from the click to
// the first rows on screen as a ratio to git's own diff of that file timed in the same run
// (alternating), and the longest main-thread task while opening and while scrolling the diff
// end to end; then scrolls the all-changed diff with the keyboard as a user does (a screen at a
// time, then to its end and back) and reports the longest task while it did, and the far jump's
// time in its steps: the press's way into the page, the browser's own scroll, the rows after it.
//   scripts/test-browser --bench diff.bench   (BENCH_PROFILE=1: where the main thread spends its time;
//   BENCH_TRACE=file.json: Chromium's trace of each case's opening and scrolling, one file per case)
import { spawnSync } from 'node:child_process'
import os from 'node:os'
import { expect, test } from './fixtures'
import { callSteps, firstRowsTask, instrument, longTaskCallbacks, longTasksOfTrace, nextAnswer, probeTasks, profile, reportGoal, timings, type Timings } from './answerTiming'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const ms = (values: number[]) => values.map(Math.round).join(', ')

const lines = (count: number, make: (i: number) => string) => Array.from({ length: count }, (_, i) => make(i)).join('\n') + '\n'
const same = (i: number) => `export const value${i} = compute(${i}, "same")`
const edited = (i: number) => `export const value${i} = compute(${i}, "changed") // edited`
// a minified document of about 5 MB on one line, and the same with a few hundred values changed
const oneLine = (changed: boolean) =>
  '{' + Array.from({ length: 330_000 }, (_, i) => `"k${i}":${changed && i % 1000 === 7 ? i + 1 : i}`).join(',') + '}\n'

interface Case {
  row: string
  path: string
  /** Writes the file as committed (null: not in any commit) and as it is now. */
  before: string | null
  after: string
  git: string[]
}

const cases: Case[] = [
  {
    row: 'open diff: 100 000 lines, 1 000 scattered changes', path: 'big.ts',
    before: lines(100_000, same), after: lines(100_000, (i) => (i % 100 === 50 ? edited(i) : same(i))),
    git: ['diff', '--', 'big.ts'],
  },
  {
    row: 'open diff: 100 000 lines all changed', path: 'all.ts',
    before: lines(100_000, same), after: lines(100_000, edited),
    git: ['diff', '--', 'all.ts'],
  },
  {
    row: 'open diff: 100 000-line new file', path: 'new.ts',
    before: null, after: lines(100_000, same),
    git: ['diff', '--no-index', '--', '/dev/null', 'new.ts'],
  },
  {
    row: 'open diff: 5 MB one-line file', path: 'one.json',
    before: oneLine(false), after: oneLine(true),
    git: ['diff', '--', 'one.json'],
  },
]

/** The scroll test's marks in the page: each End keydown (page clock, wall clock), each scroll event, each end's rows seen. */
interface JumpMarks {
  keys: [number, number][]
  scrolls: number[]
  seen: number[]
}

/** Each End press in steps, from the page's marks and the wall-clock moments of the presses. */
function jumpSteps(marks: JumpMarks, pressedAt: number[]) {
  const wayIn: number[] = []
  const scroll: number[] = []
  const rows: number[] = []
  marks.keys.forEach(([key, wall], i) => {
    const seen = marks.seen[i]
    const last = marks.scrolls.filter((at) => at >= key && at <= seen).at(-1) ?? key
    wayIn.push(wall - pressedAt[i])
    scroll.push(last - key)
    rows.push(seen - last)
  })
  return { wayIn, scroll, rows }
}

// BENCH_RUNS: openings per case, the first of which only warms the caches
const runs = Math.max(2, Number(process.env.BENCH_RUNS ?? 5))

function timeGit(dir: string, args: string[]): number {
  const started = process.hrtime.bigint()
  // a diff with differences exits 1 under --no-index; only its time counts
  spawnSync('git', args, { cwd: dir, maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'ignore'] })
  return Number(process.hrtime.bigint() - started) / 1e6
}

for (const c of cases) {
  test(c.row, async ({ openMain, newRepo, context }) => {
    const repo = newRepo()
    // a file whose diff shows no rows: opening it between runs leaves the pane without any
    repo.write('blob.bin', Buffer.from([0, 1, 2]))
    if (c.before !== null) repo.write(c.path, c.before)
    repo.commitAll('first')
    repo.write('blob.bin', Buffer.from([0, 1, 3]))
    repo.write(c.path, c.after)

    const page = await openMain([repo.dir])
    await instrument(page, 'file_diff')
    await probeTasks(page)
    await page.reload()
    const file = page.locator(`[data-changed-file][data-path="${c.path}"]`)
    const neutral = page.locator('[data-changed-file][data-path="blob.bin"]')
    await file.waitFor({ timeout: 60_000 })

    const tracing = process.env.BENCH_TRACE ? process.env.BENCH_TRACE.replace(/(\.json)?$/, `-${c.path}.json`) : null
    if (tracing) await context.browser()!.startTracing(page, { path: tracing, categories: (process.env.BENCH_TRACE_CATEGORIES ?? 'devtools.timeline,blink,v8.execute,disabled-by-default-devtools.timeline').split(',') })
    const afterClick: number[] = []
    const afterAnswer: number[] = []
    const longest: number[] = []
    const drawing: number[] = []
    const git: number[] = []
    let first = 0
    const opening = await profile(page, 'while opening')
    for (let run = 0; run < runs; run++) {
      await neutral.click()
      await expect(page.getByText('Binary file')).toBeVisible({ timeout: 120_000 })
      await page.waitForTimeout(300)
      await nextAnswer(page)
      const clickedAt = await file.evaluate((el) => {
        const at = performance.now()
        ;(el as HTMLElement).click()
        return at
      })
      await page.waitForFunction(() => (window as unknown as { timing: Timings }).timing.firstRowsAt !== null, undefined, { timeout: 120_000 })
      // the rest of the opening: colours, the rows after the first
      await page.waitForTimeout(1000)
      const t = await timings(page)
      for (const line of await longTaskCallbacks(page, clickedAt)) console.log(`     ${line}`)
      if (process.env.BENCH_TASKS) console.log(`     steps at ${Math.round(clickedAt)}: ${await callSteps(page, clickedAt)}`)
      const gitMs = timeGit(repo.dir, c.git)
      // the first opening warms the backend's and the system's caches, and works the colours out
      if (run === 0) {
        first = t.longest
        continue
      }
      afterClick.push(t.firstRowsAt! - clickedAt)
      afterAnswer.push(t.firstRowsAt! - t.answerAt!)
      longest.push(t.longest)
      drawing.push(await firstRowsTask(page))
      git.push(gitMs)
    }
    await opening()

    const scrolling = await profile(page, 'while scrolling')
    await timings(page, true)
    const scroller = page.locator('[data-row-scroller][data-side="right"]')
    for (let step = 1; step <= 40; step++) {
      await scroller.evaluate((el, f) => { el.scrollTop = el.scrollHeight * f }, step / 40)
      await page.waitForTimeout(30)
    }
    // a wide line is scrolled across too
    for (let step = 1; step <= 10; step++) {
      await scroller.evaluate((el, f) => { el.scrollLeft = el.scrollWidth * f }, step / 10)
      await page.waitForTimeout(30)
    }
    const scrolled = await timings(page)
    await scrolling()
    if (tracing) {
      await context.browser()!.stopTracing()
      console.log(`     main-thread tasks over 100 ms: ${longTasksOfTrace(tracing).join(', ') || 'none'}`)
    }
    const rows = await page.locator('.code-line').count()
    await page.close()

    const g = median(git)
    console.log(`     ${c.row}: load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; git ${c.git.join(' ')}: median ${g.toFixed(0)} ms (runs ${ms(git)})`)
    console.log(`     first rows after the click: median ${Math.round(median(afterClick))} ms (runs ${ms(afterClick)}); after the answer reached the page: ${Math.round(median(afterAnswer))} ms`)
    console.log(`     longest main-thread task: ${Math.round(Math.max(...longest))} ms while opening (runs ${ms(longest)}; the one that drew the first rows ${ms(drawing)}; ${Math.round(first)} ms at the first opening, colours worked out anew), ${Math.round(scrolled.longest)} ms while scrolling; row elements in the page: ${rows}`)
    reportGoal({ row: c.row, took: median(afterClick), git: g, ratio: 1.5, ms: 1000, longest: Math.max(...longest, scrolled.longest) })
  })
}

// A screen at a time from the top, then to the end and back: the browser's own scrolling, rows
// and colours drawn as they come into view, as opposed to the jumps of a scrollTop set above.
// Its time is the far jump's: from the End key's keydown in the page to the last rows on screen.
// The driver's way of pressing the key is printed apart: it is the driver's, not the window's, and
// differs between the engines (a process of its own per key through the X server in the desktop
// window, about 60 ms of its start on a slow machine).
test('scroll diff: 100 000 lines all changed, a screen at a time and to the end', async ({ openMain, newRepo }) => {
  const repo = newRepo()
  repo.write('all.ts', lines(100_000, same))
  repo.commitAll('first')
  repo.write('all.ts', lines(100_000, edited))

  const page = await openMain([repo.dir])
  await instrument(page, 'file_diff')
  await probeTasks(page)
  await page.reload()
  await page.locator('[data-changed-file][data-path="all.ts"]').click({ timeout: 60_000 })
  await page.waitForFunction(() => (window as unknown as { timing: Timings }).timing.firstRowsAt !== null, undefined, { timeout: 120_000 })
  // the colours and the margin settle before scrolling starts
  await page.waitForTimeout(1500)
  // The far jump in steps, each taken where it happens: the press's way in (the driver's press to
  // the page's keydown, on the wall clock), the browser's own scroll (the keydown to its last
  // scroll event) and the rows after it. Read once at the end: nothing is asked of the page
  // between the presses.
  await page.evaluate(() => {
    const marks: JumpMarks = { keys: [], scrolls: [], seen: [] }
    ;(window as unknown as { jumpMarks: JumpMarks }).jumpMarks = marks
    window.addEventListener('keydown', (event) => {
      if (event.key === 'End') marks.keys.push([performance.now(), Date.now()])
    }, true)
    document.querySelector('[data-row-scroller][data-side="right"]')!.addEventListener('scroll', () => marks.scrolls.push(performance.now()))
  })
  const scroller = page.locator('[data-row-scroller][data-side="right"]')
  const longest: number[] = []
  const toEnd: number[] = []
  const pressedAt: number[] = []
  for (let run = 0; run < runs; run++) {
    const from = await page.evaluate(() => performance.now())
    await timings(page, true)
    for (const key of [...Array<string>(8).fill('PageDown'), 'End', 'PageUp', 'PageUp', 'Home']) {
      const pressed = Date.now()
      await scroller.press(key)
      // the far jump's last rows on screen, from the key (the driver's way of pressing it included)
      if (key === 'End') {
        await page.waitForFunction(() => {
          const el = document.querySelector('[data-row-scroller][data-side="right"]')!
          const shown = el.scrollTop + el.clientHeight >= el.scrollHeight - 2 && el.querySelector('[data-row-height="99999"]') !== null
          if (shown) (window as unknown as { jumpMarks: JumpMarks }).jumpMarks.seen.push(performance.now())
          return shown
        })
        toEnd.push(Date.now() - pressed)
        pressedAt.push(pressed)
      }
      await page.waitForTimeout(150)
    }
    longest.push((await timings(page)).longest)
    for (const line of await longTaskCallbacks(page, from)) console.log(`     ${line}`)
  }
  // the columns scroll together: the left one is back at the top with the right one
  await page.waitForFunction(() => document.querySelector('[data-row-scroller][data-side="right"]')!.scrollTop === 0)
  await page.waitForTimeout(100)
  const top = await page.locator('[data-row-scroller][data-side="left"]').evaluate((el) => el.scrollTop)
  const marks = await page.evaluate(() => (window as unknown as { jumpMarks: JumpMarks }).jumpMarks)
  await page.close()
  const row = 'scroll diff: 100 000 lines all changed'
  const steps = jumpSteps(marks, pressedAt)
  console.log(`     the End key in steps: its way in (press to keydown) median ${Math.round(median(steps.wayIn))} ms (runs ${ms(steps.wayIn)}); the browser's scroll (keydown to its last scroll event) ${Math.round(median(steps.scroll))} ms (runs ${ms(steps.scroll)}); the rows after it ${Math.round(median(steps.rows))} ms (runs ${ms(steps.rows)})`)
  console.log(`     ${row}: load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; longest main-thread task: median ${Math.round(median(longest))} ms (runs ${ms(longest)}); the end's rows after the key: median ${Math.round(median(toEnd))} ms (runs ${ms(toEnd)}); left column back at ${Math.round(top)} px`)
  const fromKey = steps.scroll.map((scroll, i) => scroll + steps.rows[i])
  console.log(`     the end's rows after the keydown: median ${Math.round(median(fromKey))} ms (runs ${ms(fromKey)})`)
  reportGoal({ row, took: median(fromKey), ms: 1000, longest: Math.max(...longest) })
})
