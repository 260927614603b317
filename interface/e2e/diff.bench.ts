// Opens a 100 000-line diff with 1 000 changes and reports the time to the first rows, the
// longest main-thread task while opening and scrolling, and the row elements in the page.
//   scripts/test-browser --bench
import { test } from './fixtures'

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
  await page.addInitScript(() => {
    const w = window as unknown as { longest: number; tasks: number }
    w.longest = 0
    w.tasks = 0
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        w.tasks++
        w.longest = Math.max(w.longest, entry.duration)
      }
    }).observe({ type: 'longtask', buffered: true })
  })
  const address = new URL((await open('index.html')).url())
  address.searchParams.set('root', repo.dir)
  address.searchParams.set('path', 'big.ts')
  const started = Date.now()
  await page.goto(address.href)
  await page.locator('.code-line').first().waitFor({ timeout: 120_000 })
  const firstRows = Date.now() - started
  await page.waitForFunction(() => document.querySelector('.code-line [class*="tok-"]') !== null, undefined, { timeout: 120_000 })
  const coloured = Date.now() - started
  const openLongest = await page.evaluate(() => (window as unknown as { longest: number }).longest)

  const scroller = page.locator('[data-row-scroller]').first()
  for (let step = 1; step <= 40; step++) {
    await scroller.evaluate((el, f) => { el.scrollTop = el.scrollHeight * f }, step / 40)
    await page.waitForTimeout(30)
  }
  const rows = await page.locator('.code-line').count()
  const { longest, tasks } = await page.evaluate(() => {
    const w = window as unknown as { longest: number; tasks: number }
    return { longest: w.longest, tasks: w.tasks }
  })
  console.log(`     first rows after ${firstRows} ms; coloured after ${coloured} ms`)
  console.log(`     longest main-thread task: ${Math.round(openLongest)} ms while opening, ${Math.round(longest)} ms overall (${tasks} tasks over 50 ms)`)
  console.log(`     row elements in the page after scrolling: ${rows}`)
})
