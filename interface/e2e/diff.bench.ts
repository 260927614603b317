// Opens a 100 000-line diff with 1 000 changes and reports the time to the first rows (from
// the page's start and from the answer reaching its main thread), the longest main-thread task
// while opening and while scrolling, and the row elements in the page.
//   scripts/test-browser --bench diff.bench   (BENCH_PROFILE=1: where the main thread spends its time;
//   BENCH_TRACE=file.json: Chromium's trace of the opening and the scrolling)
import { test } from './fixtures'
import { instrument, longTasksOfTrace, profile, timings } from './answerTiming'

test('diff of 100 000 lines with 1 000 changes', async ({ open, newRepo, context }) => {
  const repo = newRepo()
  const make = (changed: boolean) =>
    Array.from({ length: 100_000 }, (_, i) =>
      changed && i % 100 === 50 ? `export const value${i} = compute(${i}, "changed") // edited` : `export const value${i} = compute(${i}, "same")`,
    ).join('\n') + '\n'
  repo.write('big.ts', make(false))
  repo.commitAll('big')
  repo.write('big.ts', make(true))

  const page = await context.newPage()
  await instrument(page, 'file_diff')
  const address = new URL((await open('index.html')).url())
  address.searchParams.set('root', repo.dir)
  address.searchParams.set('path', 'big.ts')
  const opening = await profile(page, 'while opening')
  // BENCH_TRACE=file: Chromium's own record of the opening and the scrolling (style, layout, paint, scripts)
  const tracing = process.env.BENCH_TRACE
  if (tracing) await context.browser()!.startTracing(page, { path: tracing, categories: (process.env.BENCH_TRACE_CATEGORIES ?? 'devtools.timeline,blink,v8.execute,disabled-by-default-devtools.timeline').split(',') })
  await page.goto(address.href)
  await page.locator('.code-line').first().waitFor({ timeout: 120_000 })
  await page.waitForFunction(() => document.querySelector('.code-line [class*="tok-"]') !== null, undefined, { timeout: 120_000 })
  await page.waitForTimeout(500)
  const opened = await timings(page, true)
  await opening()
  const scrolling = await profile(page, 'while scrolling')

  const scroller = page.locator('[data-row-scroller]').first()
  for (let step = 1; step <= 40; step++) {
    await scroller.evaluate((el, f) => { el.scrollTop = el.scrollHeight * f }, step / 40)
    await page.waitForTimeout(30)
  }
  const scrolled = await timings(page)
  await scrolling()
  if (tracing) {
    await context.browser()!.stopTracing()
    console.log(`     main-thread tasks over 100 ms: ${longTasksOfTrace(tracing).join(', ') || 'none'}`)
  }
  const rows = await page.locator('.code-line').count()
  console.log(`     first rows ${Math.round(opened.firstRowsAt ?? -1)} ms after the page's start, ${Math.round((opened.firstRowsAt ?? 0) - (opened.answerAt ?? 0))} ms after the answer reached the main thread`)
  console.log(`     longest main-thread task: ${Math.round(opened.longest)} ms while opening (${Math.round(opened.longestAfterAnswer)} ms from the answer on), ${Math.round(scrolled.longest)} ms while scrolling`)
  console.log(`     row elements in the page after scrolling: ${rows}`)
})
