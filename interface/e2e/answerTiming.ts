// Page instrumentation shared by the browser benchmarks: the longest main-thread task since a
// mark, and the moment a large answer reached the page's main thread, whether it came through
// the page's own fetch or from the answer worker.
import type { Page } from '@playwright/test'

export interface Timings {
  longest: number
  answerAt: number | null
  firstRowsAt: number | null
}

export async function instrument(page: Page, command: string): Promise<void> {
  await page.addInitScript((cmd) => {
    const w = window as unknown as { timing: Timings; since: number }
    w.timing = { longest: 0, answerAt: null, firstRowsAt: null }
    w.since = 0
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.startTime + entry.duration >= w.since) w.timing.longest = Math.max(w.timing.longest, entry.duration)
      }
    }).observe({ type: 'longtask', buffered: true })
    const note = () => {
      if (w.timing.answerAt === null) w.timing.answerAt = performance.now()
    }
    const fetched = window.fetch.bind(window)
    window.fetch = async (input, init) => {
      const response = await fetched(input, init)
      if (typeof init?.body === 'string' && init.body.includes(`"cmd":"${cmd}"`)) {
        const json = response.json.bind(response)
        response.json = async () => {
          note()
          return json()
        }
      }
      return response
    }
    const Original = window.Worker
    window.Worker = class extends Original {
      constructor(url: string | URL, options?: WorkerOptions) {
        super(url, options)
        this.addEventListener('message', note)
      }
    } as typeof Worker
    new MutationObserver(() => {
      if (w.timing.firstRowsAt === null && document.querySelector('.code-line')) w.timing.firstRowsAt = performance.now()
    }).observe(document, { childList: true, subtree: true })
  }, command)
}

/** The timings so far; `reset` starts a new window for the longest task. */
export function timings(page: Page, reset = false): Promise<Timings> {
  return page.evaluate((again) => {
    const w = window as unknown as { timing: Timings; since: number }
    const out = { ...w.timing }
    if (again) {
      w.timing.longest = 0
      w.since = performance.now()
    }
    return out
  }, reset)
}

/**
 * With BENCH_PROFILE set, records the page's main thread with Chromium's sampling profiler
 * and prints the functions that took the most time of their own. Answers the stop step.
 */
export async function profile(page: Page, label: string): Promise<() => Promise<void>> {
  if (!process.env.BENCH_PROFILE) return async () => {}
  const session = await page.context().newCDPSession(page)
  await session.send('Profiler.enable')
  await session.send('Profiler.setSamplingInterval', { interval: 200 })
  await session.send('Profiler.start')
  return async () => {
    const { profile: p } = await session.send('Profiler.stop')
    const self = new Map<string, number>()
    const gaps = p.timeDeltas ?? []
    const byId = new Map(p.nodes.map((n) => [n.id, n]))
    ;(p.samples ?? []).forEach((id, i) => {
      const node = byId.get(id)
      if (!node) return
      const f = node.callFrame
      const name = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`
      self.set(name, (self.get(name) ?? 0) + (gaps[i + 1] ?? 0) / 1000)
    })
    const top = [...self].filter(([n]) => !n.startsWith('(idle)') && !n.startsWith('(program)')).sort((a, b) => b[1] - a[1]).slice(0, 25)
    console.log(`     profile ${label}:`)
    for (const [name, ms] of top) console.log(`       ${ms.toFixed(0).padStart(6)} ms  ${name}`)
  }
}
