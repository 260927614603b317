// The main window with 30 repositories in its sidebar, the current one of 100 000 files:
// the time from the page's load event to its first complete paint (sidebar rows, header with
// branch, the Changes tab's list), and a refresh after a `repository-changed` event (time to
// show the changed file, longest main-thread task meanwhile). `git status` on the same
// repository, timed in the same run, is the floor a refresh cannot go below.
// The engines are compared from the page's request instead: the complete paint waits for the
// snapshot the backend begins reading as the page is asked for, and WebKit's load event comes
// some 20 to 60 ms sooner after that request than Chromium's, so from the load event the same
// wait read longer in the desktop window by that difference.
//   scripts/test-browser --bench window   (BENCH_TASKS=1: what ran in each long task of a start;
//   BENCH_PAINTS=1, desktop window: the bitmaps its frames were painted into, see paintBitmaps.ts)
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { longTaskCallbacks, probeTasks, profile, reportGoal } from './answerTiming'
import { test } from './fixtures'
import { watchPaintBitmaps, type PaintBitmaps } from './paintBitmaps'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

test('main window with 30 repositories, one of 100 000 files', async ({ context, newRepo, open }) => {
  const big = newRepo()
  for (let d = 0; d < 1000; d++) {
    const folder = path.join(big.dir, `module${d}`)
    fs.mkdirSync(folder)
    for (let f = 0; f < 100; f++) fs.writeFileSync(path.join(folder, `file${f}.ts`), `export const value = ${d * 100 + f}\n`)
  }
  big.git('add', '-A')
  // no automatic gc in the background: it would still be writing when the folder is removed
  big.git('-c', 'gc.auto=0', 'commit', '-q', '-m', '100 000 files')
  const roots = [big.dir]
  for (let i = 0; i < 29; i++) {
    const small = newRepo()
    small.write('README.md', `repository ${i}\n`)
    small.commitAll('first')
    if (i % 3 === 0) small.write('README.md', 'changed\n')
    roots.push(small.dir)
  }

  const first = await open('index.html')
  const address = new URL(first.url())
  await first.close()
  const page = await context.newPage()
  await page.addInitScript((list) => {
    if (!sessionStorage.getItem('seeded')) {
      sessionStorage.setItem('seeded', 'yes')
      localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots: list, current: list[0] }))
      localStorage.removeItem('reka:kelvrin.layout.window') // saved while the list was empty
    }
    const w = window as unknown as { longest: number; tasks: [number, number][]; complete: number | null; shell: number | null }
    w.longest = 0
    w.tasks = []
    // what BENCH_TASKS names the callbacks of
    ;(window as unknown as { tasks_: [number, number][] }).tasks_ = w.tasks
    w.complete = null
    w.shell = null
    new PerformanceObserver((entries) => {
      for (const entry of entries.getEntries()) {
        w.longest = Math.max(w.longest, entry.duration)
        w.tasks.push([entry.startTime, entry.duration])
      }
    }).observe({ type: 'longtask', buffered: true })
    // The first frame in which everything the window shows at start is on screen, timed once
    // the page has drawn that frame (a task posted from the frame's callbacks runs after its
    // style, layout and paint). The test learns of it from a console message: waiting through
    // Playwright's own page functions would first load its scripts into the new page, a task
    // of tens of milliseconds on the page's main thread, in the middle of the start it times.
    const drawn = (note: () => void) => setTimeout(note, 0)
    let shellSeen = false
    const check = () => {
      const rows = document.querySelectorAll('[data-repository-row]').length
      const branch = document.querySelector('[data-branch]')?.textContent === 'main'
      // the Changes tab's list: its rows, or its word that nothing changed (the list is in the
      // page while its snapshot is read, marked as loading)
      const list = document.querySelector('[data-sections]:not([data-loading])') !== null || document.body.textContent!.includes('No local changes')
      if (!shellSeen && rows === 30 && document.querySelector('[data-repository-title]')) {
        shellSeen = true
        drawn(() => { w.shell = performance.now() })
      }
      if (rows === 30 && branch && list) {
        drawn(() => {
          w.complete = performance.now()
          console.debug('velmor: window complete')
        })
      } else requestAnimationFrame(check)
    }
    requestAnimationFrame(check)
  }, roots)
  await probeTasks(page)

  const mounts: number[] = []
  const shells: number[] = []
  const paints: number[] = []
  const fromRequest: number[] = []
  const startTasks: number[] = []
  const loads: number[] = []
  const bitmaps: string[] = []
  let watcher: PaintBitmaps | null = null
  const starting = await profile(page, 'while starting')
  for (let run = 0; run < 6; run++) {
    const complete = page.waitForEvent('console', { predicate: (message) => message.text() === 'velmor: window complete', timeout: 120_000 })
    if (run === 0) await page.goto(address.href)
    else await page.reload()
    await complete
    // what the start holds the page for: its tasks until a second after its complete paint
    await page.waitForTimeout(1000)
    const [shell, paint, mounted, longestStart, loaded, asked, origin] = await page.evaluate(() => {
      const load = (performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming).loadEventEnd
      const w = window as unknown as { complete: number; shell: number; tasks: [number, number][] }
      const mounted = performance.getEntriesByName('velmor-mounted')[0]?.startTime ?? NaN
      const longestStart = Math.max(0, ...w.tasks.filter(([at]) => at <= w.complete + 1000).map(([, took]) => took))
      // the page's clock starts at its request
      return [w.shell - load, w.complete - load, mounted - load, longestStart, load, w.complete, performance.timeOrigin]
    })
    for (const line of await longTaskCallbacks(page, 0)) console.log(`     start ${run}: ${line}`)
    if (watcher) {
      const [load, complete] = [origin + loaded, origin + asked]
      bitmaps.push(`${watcher.between(load, complete)} (mounted +${Math.round(mounted)}, shell +${Math.round(shell)}, complete +${Math.round(paint)}) ` +
        `then ${watcher.between(complete, complete + 1000)}`)
    }
    // the page's process is there once it has loaded
    if (run === 0) watcher = watchPaintBitmaps()
    // the first load warms the backend's and the system's caches
    if (run > 0) {
      mounts.push(mounted)
      shells.push(shell)
      paints.push(paint)
      fromRequest.push(asked)
      startTasks.push(longestStart)
      loads.push(loaded)
    }
  }

  await starting()
  watcher?.stop()

  const refreshes: number[] = []
  const longest: number[] = []
  for (let run = 0; run < 5; run++) {
    await page.waitForTimeout(1500) // the previous refresh and its staging have settled
    await page.evaluate(() => {
      ;(window as unknown as { longest: number }).longest = 0
    })
    const file = `module${run * 7}/file${run}.ts`
    const started = Date.now()
    big.write(file, `export const value = ${run} // changed\n`)
    await page.locator(`[data-changed-file][data-path="${file}"]`).waitFor({ timeout: 60_000 })
    refreshes.push(Date.now() - started)
    await page.waitForTimeout(500)
    longest.push(await page.evaluate(() => (window as unknown as { longest: number }).longest))
  }

  const status: number[] = []
  for (let run = 0; run < 5; run++) {
    const started = Date.now()
    execFileSync('git', ['status', '--porcelain=v2', '-z', '--untracked-files=all'], { cwd: big.dir, env: { ...process.env, GIT_OPTIONAL_LOCKS: '0' } })
    status.push(Date.now() - started)
  }

  await page.close()
  // the backend's last git runs (the staging of the last change) end before the folders go
  for (let quiet = 0, waited = 0; quiet < 3 && waited < 60; waited++) {
    await new Promise((resolve) => setTimeout(resolve, 1000))
    quiet = fs.existsSync(path.join(big.dir, '.git', 'index.lock')) ? 0 : quiet + 1
  }
  console.log(`     load event after the page was asked for: median ${Math.round(median(loads))} ms (runs ${loads.map(Math.round).join(', ')})`)
  console.log(`     window mounted after the load event (its chrome read first): median ${Math.round(median(mounts))} ms`)
  console.log(`     sidebar and header painted after the load event: median ${Math.round(median(shells))} ms (runs ${shells.map(Math.round).join(', ')})`)
  console.log(`     first complete paint (with the snapshot) after the load event: median ${Math.round(median(paints))} ms (runs ${paints.map(Math.round).join(', ')})`)
  console.log(`     first complete paint after the page was asked for: median ${Math.round(median(fromRequest))} ms (runs ${fromRequest.map(Math.round).join(', ')})`)
  if (bitmaps.length > 0) console.log(`     frames' bitmaps from the load event to the complete paint, then in the second after it: ${bitmaps.join('; ')}`)
  console.log(`     changed file on screen after the write: median ${median(refreshes)} ms (runs ${refreshes.join(', ')}); ` +
    `git status alone: median ${median(status)} ms; the watcher waits 350 ms for the burst to settle`)
  console.log(`     longest main-thread task during a refresh: ${Math.round(Math.max(...longest))} ms (runs ${longest.map(Math.round).join(', ')})`)
  console.log(`     longest main-thread task of the start, to a second after its complete paint: median ${Math.round(median(startTasks))} ms (runs ${startTasks.map(Math.round).join(', ')})`)
  reportGoal({
    row: 'main window, 30 repositories', took: median(paints), git: median(status), ms: 300, longest: median(startTasks),
    compared: { took: median(fromRequest), from: 'the request' },
  })
})
