// The Changes tab with 20 000 changed files (all staged, so nothing is staged on top of the
// benchmark): the time from the snapshot's answer (before parsing) to the first frame with the list's rows, the
// longest main-thread task while it loads, scrolls and refreshes, and the row elements in the
// page.
//   scripts/test-browser --bench changes
import fs from 'node:fs'
import path from 'node:path'
import { test } from './fixtures'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const FILES = 20_000

test('Changes list of 20 000 changed files', async ({ context, newRepo, open }) => {
  const repo = newRepo()
  for (let d = 0; d < 200; d++) {
    const folder = path.join(repo.dir, `module${d}`)
    fs.mkdirSync(folder)
    for (let f = 0; f < FILES / 200; f++) fs.writeFileSync(path.join(folder, `file${f}.ts`), `export const value = ${d * 100 + f}\n`)
  }
  repo.git('add', '-A')
  repo.git('-c', 'gc.auto=0', 'commit', '-q', '-m', 'files')
  for (let d = 0; d < 200; d++) {
    for (let f = 0; f < FILES / 200; f++) fs.appendFileSync(path.join(repo.dir, `module${d}`, `file${f}.ts`), '// changed\n')
  }
  repo.git('add', '-A')

  const first = await open('index.html')
  const address = new URL(first.url())
  await first.close()
  const page = await context.newPage()
  await page.addInitScript((root) => {
    if (!sessionStorage.getItem('seeded')) {
      sessionStorage.setItem('seeded', 'yes')
      localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots: [root], current: root }))
      localStorage.setItem('kelvrin.changesView', 'workingTree')
    }
    const w = window as unknown as { longest: number; snapshotAt: number | null; parsedAt: number | null; shownAt: number | null }
    w.longest = 0
    w.parsedAt = null
    w.snapshotAt = null
    w.shownAt = null
    new PerformanceObserver((entries) => {
      for (const entry of entries.getEntries()) {
        // only tasks that end once the snapshot is in: the page's own start is not the list's
        if (w.snapshotAt !== null && entry.startTime + entry.duration >= w.snapshotAt) w.longest = Math.max(w.longest, entry.duration)
      }
    }).observe({ type: 'longtask', buffered: true })
    // the moment the first snapshot's answer is in, before it is parsed
    const fetched = window.fetch.bind(window)
    window.fetch = async (input, init) => {
      const response = await fetched(input, init)
      if (typeof init?.body === 'string' && init.body.includes('"cmd":"repository_snapshot"')) {
        const json = response.json.bind(response)
        response.json = async () => {
          const firstAnswer = w.snapshotAt === null
          if (firstAnswer) w.snapshotAt = performance.now()
          const value = await json()
          if (firstAnswer) w.parsedAt = performance.now()
          return value
        }
      }
      return response
    }
    const check = () => {
      if (w.snapshotAt !== null && document.querySelector('[data-changed-file]')) w.shownAt = performance.now()
      else requestAnimationFrame(check)
    }
    requestAnimationFrame(check)
  }, repo.dir)

  const shown: number[] = []
  const parsed: number[] = []
  const loadLongest: number[] = []
  const rowCounts: number[] = []
  for (let run = 0; run < 6; run++) {
    if (run === 0) await page.goto(address.href)
    else await page.reload()
    await page.waitForFunction(() => (window as unknown as { shownAt: number | null }).shownAt !== null, undefined, { timeout: 120_000 })
    await page.waitForTimeout(1000)
    const [took, parse, longest, rows] = await page.evaluate(() => {
      const w = window as unknown as { longest: number; snapshotAt: number; parsedAt: number; shownAt: number }
      return [w.shownAt - w.snapshotAt, w.parsedAt - w.snapshotAt, w.longest, document.querySelectorAll('[data-changed-file]').length]
    })
    // the first load warms the backend's and the system's caches
    if (run > 0) {
      shown.push(took)
      parsed.push(parse)
      loadLongest.push(longest)
      rowCounts.push(rows)
    }
  }

  // scrolling through the whole list
  await page.evaluate(() => { (window as unknown as { longest: number }).longest = 0 })
  const scroller = page.locator('[data-file-rows]')
  for (let step = 1; step <= 40; step++) {
    await scroller.evaluate((el, f) => { el.scrollTop = el.scrollHeight * f }, step / 40)
    await page.waitForTimeout(30)
  }
  const scrollLongest = await page.evaluate(() => (window as unknown as { longest: number }).longest)
  const rowsAfterScroll = await page.locator('[data-changed-file]').count()
  const lastShown = await page.locator('[data-changed-file][data-path="module99/file99.ts"]').count()

  // a refresh after a change on disk: the whole list is read and grouped again
  const refreshLongest: number[] = []
  for (let run = 0; run < 3; run++) {
    await page.evaluate(() => { (window as unknown as { longest: number }).longest = 0 })
    const file = `extra${run}.txt`
    repo.write(file, 'new\n')
    await page.waitForFunction((f) => {
      const list = document.querySelector('[data-file-rows]')
      if (list) list.scrollTop = list.scrollHeight
      return document.querySelector(`[data-changed-file][data-path="${f}"]`) !== null
    }, file, { timeout: 60_000 })
    await page.waitForTimeout(1500)
    refreshLongest.push(await page.evaluate(() => (window as unknown as { longest: number }).longest))
  }
  await page.close()
  for (let quiet = 0, waited = 0; quiet < 3 && waited < 60; waited++) {
    await new Promise((resolve) => setTimeout(resolve, 1000))
    quiet = fs.existsSync(path.join(repo.dir, '.git', 'index.lock')) ? 0 : quiet + 1
  }

  console.log(`     list on screen after the snapshot's answer: median ${Math.round(median(shown))} ms (runs ${shown.map(Math.round).join(', ')})`)
  console.log(`     of which reading the answer's JSON: median ${Math.round(median(parsed))} ms (runs ${parsed.map(Math.round).join(', ')})`)
  console.log(`     longest main-thread task while loading (from the snapshot's answer on): median ${Math.round(median(loadLongest))} ms (runs ${loadLongest.map(Math.round).join(', ')})`)
  console.log(`     longest main-thread task while scrolling through the list: ${Math.round(scrollLongest)} ms`)
  console.log(`     longest main-thread task during a refresh after a change: ${Math.round(Math.max(...refreshLongest))} ms (runs ${refreshLongest.map(Math.round).join(', ')})`)
  console.log(`     file rows in the page: ${median(rowCounts)} at the top, ${rowsAfterScroll} at the bottom (last file shown: ${lastShown === 1}), of ${FILES} files`)
})
