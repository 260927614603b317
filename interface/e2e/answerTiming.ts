// Page instrumentation shared by the browser benchmarks: the longest main-thread task since a
// mark, and the moment a large answer reached the page's main thread, whether it came through
// the page's own fetch, the answer worker or the desktop window's message channel.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import type { BrowserContext, Page } from '@playwright/test'

export interface Timings {
  longest: number
  /** The longest task that ended once the answer was in: the page's own start left out. */
  longestAfterAnswer: number
  answerAt: number | null
  firstRowsAt: number | null
}

/** Instruments the page for `command`'s answers; its first rows are the first `rows` element. */
export async function instrument(page: Page, command: string, rows = '.code-line'): Promise<void> {
  await page.addInitScript(({ cmd, rows }) => {
    const w = window as unknown as { timing: Timings; since: number }
    w.timing = { longest: 0, longestAfterAnswer: 0, answerAt: null, firstRowsAt: null }
    w.since = 0
    // the moments of the page's start, for the timeline `phases` reads
    const phases: Record<string, number> = { script: performance.now() }
    ;(window as unknown as { phases_: Record<string, number> }).phases_ = phases
    // the same moments of the timed call alone, afresh after each `nextAnswer`
    const callSteps = () => (window as unknown as { steps_: Record<string, number> }).steps_
    ;(window as unknown as { steps_: Record<string, number> }).steps_ = {}
    ;(window as unknown as { tasks_: number[][] }).tasks_ = []
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.startTime + entry.duration >= w.since) w.timing.longest = Math.max(w.timing.longest, entry.duration)
        if (w.timing.answerAt !== null && entry.startTime + entry.duration >= w.timing.answerAt) {
          w.timing.longestAfterAnswer = Math.max(w.timing.longestAfterAnswer, entry.duration)
        }
        ;(window as unknown as { tasks_: number[][] }).tasks_.push([Math.round(entry.startTime), Math.round(entry.duration)])
      }
    }).observe({ type: 'longtask', buffered: true })
    // long frames with what ran in them, for the profile's account
    const frames: unknown[] = []
    ;(window as unknown as { frames_: unknown[] }).frames_ = frames
    new PerformanceObserver((list) => {
      for (const e of list.getEntries() as unknown as {
        startTime: number; duration: number; renderStart: number; styleAndLayoutStart: number
        scripts: { invoker: string; sourceFunctionName: string; sourceCharPosition: number; duration: number; forcedStyleAndLayoutDuration: number }[]
      }[]) {
        if (e.duration < 100) continue
        frames.push({
          at: Math.round(e.startTime), duration: Math.round(e.duration),
          render: Math.round(e.startTime + e.duration - (e.renderStart || e.startTime + e.duration)),
          layout: Math.round(e.startTime + e.duration - (e.styleAndLayoutStart || e.startTime + e.duration)),
          scripts: e.scripts.filter((x) => x.duration >= 10).map((x) =>
            `${x.invoker} ${x.sourceFunctionName}@${x.sourceCharPosition} ${Math.round(x.duration)} ms (forced layout ${Math.round(x.forcedStyleAndLayoutDuration)})`),
        })
      }
    }).observe({ type: 'long-animation-frame', buffered: true })
    const note = () => {
      if (w.timing.answerAt === null) w.timing.answerAt = performance.now()
      callSteps().answer ??= performance.now()
    }
    // the page's own request for the command, whose response may be handed to a worker
    let handedOver = false
    const fetched = window.fetch.bind(window)
    window.fetch = async (input, init) => {
      if (typeof init?.body === 'string' && init.body.includes(`"cmd":"${cmd}"`)) {
        phases.asked ??= performance.now()
        callSteps().sent ??= performance.now()
      }
      const response = await fetched(input, init)
      if (typeof init?.body === 'string' && init.body.includes(`"cmd":"${cmd}"`)) {
        phases.fetched ??= performance.now()
        callSteps()['head on page'] ??= performance.now()
        handedOver = true
        const json = response.json.bind(response)
        response.json = async () => {
          note()
          return json()
        }
      }
      return response
    }
    // in the desktop window an answer may come through the web view's message channel instead.
    // Its method is replaced on the handler's prototype: the handler's script object may be
    // collected once no script holds it and made anew on the next read, without a property
    // set on the old one, and the page's requests would then pass unnoticed.
    type Handler = { postMessage(m: unknown): Promise<unknown> }
    const handler = (window as unknown as { webkit?: { messageHandlers?: Record<string, Handler> } })
      .webkit?.messageHandlers?.velmor
    if (handler) {
      const prototype = Object.getPrototypeOf(handler) as Handler
      const post = prototype.postMessage
      prototype.postMessage = async function (this: Handler, message) {
        if (typeof message === 'string' && message.includes(`"cmd":"${cmd}"`)) callSteps().sent ??= performance.now()
        const answer = await post.call(this, message)
        if (typeof message === 'string' && message.includes(`"cmd":"${cmd}"`)) note()
        return answer
      }
    }
    // A worker answers many calls (other commands' answers, the tokenizer's spans): only the
    // answer to a call of this command is its answer. A call carries an id, the answer the same.
    const Original = window.Worker
    window.Worker = class extends Original {
      calls_ = new Set<unknown>()
      constructor(url: string | URL, options?: WorkerOptions) {
        phases.worker ??= performance.now()
        super(url, options)
        this.addEventListener('message', (event: MessageEvent) => {
          const timed = this.calls_.delete((event.data as { id?: unknown } | null)?.id)
          if (timed) note()
          // the worker's own steps, on the page's clock
          const steps = (event.data as { steps?: Record<string, number> } | null)?.steps
          for (const [name, at] of Object.entries(steps ?? {})) {
            phases[`worker ${name}`] ??= at - performance.timeOrigin
            if (timed && name !== 'started') callSteps()[`worker ${name}`] ??= at - performance.timeOrigin
          }
        })
      }
      // the page's receipt of an answer (its unpacking) ends where the handler returns
      set onmessage(handler: ((event: MessageEvent) => void) | null) {
        super.onmessage = handler && ((event: MessageEvent) => {
          const timed = callSteps().answer !== undefined && callSteps().unpacked === undefined
          handler.call(this, event)
          if ((event.data as { envelope?: unknown } | null)?.envelope) {
            phases.unpacked ??= performance.now()
            if (timed) callSteps().unpacked = performance.now()
          }
        })
      }
      get onmessage() {
        return super.onmessage
      }
      postMessage(message: unknown, transfer?: Transferable[] | StructuredSerializeOptions) {
        phases.posted ??= performance.now()
        const call = message as { id?: unknown; body?: unknown; stream?: unknown; bytes?: unknown } | null
        const asked = typeof call?.body === 'string' && call.body.includes(`"cmd":"${cmd}"`)
        if (asked || (handedOver && (call?.stream || call?.bytes))) {
          if (asked) callSteps().sent ??= performance.now()
          this.calls_.add(call?.id)
          handedOver = false
        }
        super.postMessage(message, transfer as StructuredSerializeOptions)
      }
    } as typeof Worker
    new MutationObserver(() => {
      if (w.timing.firstRowsAt === null && w.timing.answerAt !== null && document.querySelector(rows)) {
        w.timing.firstRowsAt = performance.now()
        callSteps().rows = w.timing.firstRowsAt
        // the frame that shows them: a task after its rendering
        requestAnimationFrame(() => {
          callSteps().frame ??= performance.now()
          setTimeout(() => {
            phases.painted ??= performance.now()
            callSteps().painted ??= performance.now()
          }, 0)
        })
      }
      if (phases.mounted === undefined && document.querySelector('#app > *')) phases.mounted = performance.now()
    }).observe(document, { childList: true, subtree: true })
    document.addEventListener('DOMContentLoaded', () => { phases.modules = performance.now() })
    // the press or click that starts the timed call, as the page receives it, and the first
    // frame after it with the task after that frame's rendering: the desktop window paints on
    // its page's main thread, which every answer there passes through, so an answer that comes
    // in during that rendering waits for its end
    const framed = new WeakSet<object>()
    for (const type of ['keydown', 'click']) {
      window.addEventListener(type, (event) => {
        const steps = callSteps()
        steps[`${type} made`] ??= event.timeStamp
        steps[`${type} handled`] ??= performance.now()
        if (framed.has(steps)) return
        framed.add(steps)
        requestAnimationFrame(() => {
          steps['input frame'] ??= performance.now()
          setTimeout(() => { steps['input painted'] ??= performance.now() }, 0)
        })
      }, true)
    }
  }, { cmd: command, rows })
}

/**
 * The page's start as a line of moments (ms from its start): the document and each script and
 * style sheet fetched (start–end; the desktop window's scheme gives no such entries), the first
 * script run (the document is in), the answer worker made and first handed a call, the command
 * asked with the page's own fetch and its response's head in (a worker's own request is not
 * seen), the modules run (DOMContentLoaded), the window mounted, the answer on the main thread
 * and the first rows.
 */
export function phases(page: Page): Promise<string> {
  return page.evaluate(() => {
    const w = window as unknown as { phases_?: Record<string, number>; timing?: Timings }
    const at = (n: number | null | undefined) => (n === null || n === undefined ? '-' : String(Math.round(n)))
    const out: string[] = []
    const navigation = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming | undefined
    if (navigation) out.push(`document ${at(navigation.fetchStart)}–${at(navigation.responseEnd)}`)
    for (const entry of performance.getEntriesByType('resource') as PerformanceResourceTiming[]) {
      if (entry.startTime > (w.timing?.firstRowsAt ?? Infinity)) continue
      out.push(`${entry.name.split('/').pop()!.split('?')[0].replace(/-[\w-]{8}\./, '.')} ${at(entry.startTime)}–${at(entry.responseEnd)}`)
    }
    const p = w.phases_ ?? {}
    const early = ['script', 'worker', 'posted', 'asked', 'fetched', 'modules', 'mounted']
    const steps = Object.keys(p).filter((name) => name.startsWith('worker ')).sort((a, b) => p[a] - p[b])
    for (const name of [...early, ...steps]) if (p[name] !== undefined) out.push(`${name} ${at(p[name])}`)
    out.push(`answer ${at(w.timing?.answerAt)}`)
    if (p.unpacked !== undefined) out.push(`unpacked ${at(p.unpacked)}`)
    out.push(`rows ${at(w.timing?.firstRowsAt)}`)
    if (p.painted !== undefined) out.push(`painted ${at(p.painted)}`)
    return out.join(', ')
  })
}

/** Clicks in the page's own task and answers the moment of the click. */
export const clickAt = (locator: ReturnType<Page['locator']>) => locator.evaluate((el) => {
  const at = performance.now()
  ;(el as HTMLElement).click()
  return at
})

/** Waits until the instrumented page has drawn its first rows. */
export const firstRows = (page: Page) =>
  page.waitForFunction(() => (window as unknown as { timing: { firstRowsAt: number | null } }).timing.firstRowsAt !== null, undefined, { timeout: 120_000 })

/** The long task (50 ms or more) that the first rows since `nextAnswer` were drawn in, or 0. */
export function firstRowsTask(page: Page): Promise<number> {
  return page.evaluate(() => {
    const w = window as unknown as { timing: Timings; tasks_?: number[][] }
    const at = w.timing.firstRowsAt
    if (at === null) return 0
    return (w.tasks_ ?? []).find(([start, took]) => start <= at && at <= start + took)?.[1] ?? 0
  })
}

/** Forgets the last answer and its rows: the next answer and the rows after it are timed afresh. */
export function nextAnswer(page: Page): Promise<void> {
  return page.evaluate(() => {
    const w = window as unknown as { timing: Timings; since: number; steps_: Record<string, number> }
    w.timing = { longest: 0, longestAfterAnswer: 0, answerAt: null, firstRowsAt: null }
    w.steps_ = {}
    w.since = performance.now()
  })
}

/**
 * The moment the press or click since `nextAnswer` reached the page's own listener: the start of
 * what the window does for it. A benchmark's own moment before it presses a key also counts
 * the driver's way of sending it, which is no part of the window's: Chromium's DevTools send a
 * key in a few milliseconds, the desktop window's X server gets it from a program started
 * for it (xdotool), some 20 ms later.
 */
export function inputAt(page: Page): Promise<number | null> {
  return page.evaluate(() => {
    const steps = (window as unknown as { steps_?: Record<string, number> }).steps_ ?? {}
    return steps['keydown handled'] ?? steps['click handled'] ?? null
  })
}

/**
 * The timed call's steps since `nextAnswer`, in ms from `from` (the click): the first frame
 * after the press or click and the task after it, its request handed over, the answer worker's
 * request, response head, parse and packing, the answer on the page's main thread and unpacked
 * there, the first rows in the page, the frame after them and the task after that frame.
 */
export function callSteps(page: Page, from: number): Promise<string> {
  return page.evaluate((from) => {
    const steps = (window as unknown as { steps_?: Record<string, number> }).steps_ ?? {}
    return Object.entries(steps).sort((a, b) => a[1] - b[1]).map(([name, at]) => `${name} ${Math.round(at - from)}`).join(', ')
  }, from)
}

/** The timings so far; `reset` starts a new window for the longest task. */
export function timings(page: Page, reset = false): Promise<Timings> {
  return page.evaluate((again) => {
    const w = window as unknown as { timing: Timings; since: number }
    const out = { ...w.timing }
    if (again) {
      w.timing.longest = 0
      w.timing.longestAfterAnswer = 0
      w.since = performance.now()
    }
    return out
  }, reset)
}

/**
 * With BENCH_PROFILE set, records the page's main thread with Chromium's sampling profiler
 * and prints, for each stretch of 60 ms or more without an idle sample, where its time went,
 * then the functions that took the most time of their own (BENCH_PROFILE_DUMP=prefix also
 * writes each profile to prefix-<label>.json). Answers the stop step.
 */
export async function profile(page: Page, label: string): Promise<() => Promise<void>> {
  if (!process.env.BENCH_PROFILE) return async () => {}
  const session = await page.context().newCDPSession(page)
  await session.send('Profiler.enable')
  await session.send('Profiler.setSamplingInterval', { interval: 200 })
  await session.send('Profiler.start')
  return async () => {
    const frames = await page.evaluate(() => {
      // a page that was not instrumented has none of these
      const w = window as unknown as { frames_?: unknown[]; timing?: Timings; tasks_?: number[][] }
      const out = { answerAt: w.timing?.answerAt, firstRowsAt: w.timing?.firstRowsAt, tasks: (w.tasks_ ?? []).splice(0).map((t) => t.join('+')).join(' '), frames: (w.frames_ ?? []).splice(0) }
      return JSON.stringify(out, null, 1)
    })
    console.log(`     long frames ${label}: ${frames}`)
    const { profile: p } = await session.send('Profiler.stop')
    if (process.env.BENCH_PROFILE_DUMP) fs.writeFileSync(`${process.env.BENCH_PROFILE_DUMP}-${label.replace(/ /g, '_')}.json`, JSON.stringify(p))
    const self = new Map<string, number>()
    const gaps = p.timeDeltas ?? []
    const byId = new Map(p.nodes.map((n) => [n.id, n]))
    const nameOf = (id: number) => {
      const f = byId.get(id)!.callFrame
      return `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`
    }
    const parents = new Map<number, number>()
    for (const n of p.nodes) for (const c of n.children ?? []) parents.set(c, n.id)
    // stretches without an idle sample: the page's tasks, near enough; each long one is
    // listed with where its time went
    const samples = p.samples ?? []
    const stretches: [number, number, number][] = []
    let start = 0
    let spent = 0
    samples.forEach((id, i) => {
      if (nameOf(id).startsWith('(idle)')) {
        if (spent >= 60) stretches.push([start, i, spent])
        start = i + 1
        spent = 0
      } else {
        spent += (gaps[i + 1] ?? 0) / 1000
      }
    })
    const times: number[] = []
    gaps.reduce((sum, gap) => (times.push(sum + gap), sum + gap), 0)
    const at = (i: number) => (times[i] ?? 0) / 1000
    for (const [from, to, busy] of stretches) {
      const inclusive = new Map<string, number>()
      const own = new Map<string, number>()
      for (let i = from; i < to; i++) {
        own.set(nameOf(samples[i]), (own.get(nameOf(samples[i])) ?? 0) + (gaps[i + 1] ?? 0) / 1000)
        const seen = new Set<string>()
        for (let id: number | undefined = samples[i]; id !== undefined; id = parents.get(id)) {
          const name = nameOf(id)
          if (seen.has(name)) continue
          seen.add(name)
          inclusive.set(name, (inclusive.get(name) ?? 0) + (gaps[i + 1] ?? 0) / 1000)
        }
      }
      console.log(`     busy stretch ${label} at ${at(from).toFixed(0)} ms of the profile: ${busy.toFixed(0)} ms; most time within (inclusive):`)
      for (const [name, ms] of [...inclusive].filter(([n]) => !n.startsWith('(root)')).sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`       ${ms.toFixed(0).padStart(6)} ms  ${name}`)
      console.log(`     own time within it:`)
      for (const [name, ms] of [...own].sort((a, b) => b[1] - a[1]).slice(0, 12)) console.log(`       ${ms.toFixed(0).padStart(6)} ms  ${name}`)
    }
    samples.forEach((id, i) => {
      const name = nameOf(id)
      self.set(name, (self.get(name) ?? 0) + (gaps[i + 1] ?? 0) / 1000)
    })
    const top = [...self].filter(([n]) => !n.startsWith('(idle)') && !n.startsWith('(program)')).sort((a, b) => b[1] - a[1]).slice(0, 25)
    console.log(`     profile ${label}:`)
    for (const [name, ms] of top) console.log(`       ${ms.toFixed(0).padStart(6)} ms  ${name}`)
  }
}

/**
 * From a Chromium trace: the page's main-thread tasks over 100 ms, each with the time it spent
 * blocked waiting for the compositor (a commit, or a scroll set from script), which no script profile shows.
 */
export function longTasksOfTrace(file: string): string[] {
  const read = fs.readFileSync(file, 'utf8')
  type Event = { name: string; ph: string; pid: number; tid: number; ts: number; dur?: number; args?: { name?: string } }
  const parsed = JSON.parse(read) as { traceEvents?: Event[] } | Event[]
  const events = Array.isArray(parsed) ? parsed : parsed.traceEvents ?? []
  const mains = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`))
  const onMain = events.filter((e) => e.ph === 'X' && mains.has(`${e.pid}:${e.tid}`))
  const tasks = onMain.filter((e) => (e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask') && (e.dur ?? 0) > 100_000)
  // a frame's commit, and a scroll set from script, both wait for the compositor's last frame
  const waits = onMain.filter((e) => ['Commit', 'LayerTreeHost::WaitForCommitCompletion', 'ScrollLayer'].includes(e.name))
  return tasks.map((t) => {
    const end = t.ts + (t.dur ?? 0)
    const waited = Math.max(0, ...waits.filter((w) => w.pid === t.pid && w.tid === t.tid && w.ts >= t.ts && w.ts < end).map((w) => w.dur ?? 0))
    return `${Math.round((t.dur ?? 0) / 1000)} ms (${Math.round(waited / 1000)} ms waiting for the compositor)`
  })
}

const medianOf = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

/** Median milliseconds of `runs` runs of the git commands (each run all of them, in order) in `dir`. */
export function timeGitMedian(dir: string, commands: string[][], runs = 5): number {
  const took: number[] = []
  for (let run = 0; run < runs; run++) {
    const started = process.hrtime.bigint()
    for (const args of commands) execFileSync('git', args, { cwd: dir, maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'ignore'] })
    took.push(Number(process.hrtime.bigint() - started) / 1e6)
  }
  return medianOf(took)
}

export interface Goal {
  /** The goal's row, as the benchmarks' closing table names it. */
  row: string
  /** Median milliseconds the window took. */
  took: number
  /** Median milliseconds of the git commands behind the screen, from the same run; absent for goals in plain milliseconds. */
  git?: number
  /** At most this many times the git commands' time... */
  ratio?: number
  /** ...or at most this many milliseconds, whichever is larger. */
  ms?: number
  /** The longest main-thread task over the goal's whole course, scrolling included. */
  longest: number
  /** What the engines are compared on, where it is not `took`: a time from another start. */
  compared?: { took: number; from: string }
}

/**
 * Prints one goal's line in the form `scripts/test-browser --bench` gathers into its closing
 * table: the time, the ratio to git, the longest task, whether the goal is met (tasks over
 * 100 ms miss it whatever the time), and the time the engines are compared on when it differs.
 */
export function reportGoal(goal: Goal): void {
  const ratio = goal.git !== undefined && goal.git > 0 ? goal.took / goal.git : undefined
  const bound = Math.max(goal.ratio !== undefined && goal.git !== undefined ? goal.ratio * goal.git : 0, goal.ms ?? 0)
  const met = goal.took <= bound && goal.longest <= 100
  const limit = [goal.ratio !== undefined ? `≤ ${goal.ratio} ×` : '', goal.ms !== undefined ? `≤ ${goal.ms} ms` : ''].filter(Boolean).join(' or ')
  const load = os.loadavg()[0].toFixed(1)
  console.log(`     GOAL | ${goal.row} | ${Math.round(goal.took)} ms | ${goal.git !== undefined ? `git ${Math.round(goal.git)} ms` : '-'} | ` +
    `${ratio !== undefined ? `${ratio.toFixed(2)} ×` : '-'} | ${limit} | longest task ${Math.round(goal.longest)} ms | load ${load} | ${met ? 'met' : 'NOT MET'}` +
    (goal.compared ? ` | compared from ${goal.compared.from}: ${Math.round(goal.compared.took)} ms` : ''))
}

/**
 * A new page for the main window on `root`, opening in the Changes tab's working-tree view
 * with the tour skipped, and the window's address (not yet visited). With `watchLongest`,
 * `window.longest` keeps the longest main-thread task since the page's start.
 */
export async function changesPage(context: BrowserContext, open: (file: string) => Promise<Page>, root: string,
  watchLongest = true): Promise<{ page: Page; address: URL }> {
  const first = await open('index.html')
  const address = new URL(first.url())
  await first.close()
  const page = await context.newPage()
  await page.addInitScript(({ root, watchLongest }) => {
    if (!sessionStorage.getItem('seeded')) {
      sessionStorage.setItem('seeded', 'yes')
      localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots: [root], current: root }))
      localStorage.setItem('kelvrin.changesView', 'workingTree')
      localStorage.setItem('velmor.introduced', 'true')
    }
    if (!watchLongest) return
    const w = window as unknown as { longest: number }
    w.longest = 0
    new PerformanceObserver((entries) => {
      for (const entry of entries.getEntries()) w.longest = Math.max(w.longest, entry.duration)
    }).observe({ type: 'longtask', buffered: true })
  }, { root, watchLongest })
  return { page, address }
}

/**
 * With BENCH_TASKS set, times the page's callbacks (timers, frames, worker messages, event
 * listeners), each named by its function's first characters, so `longTaskCallbacks` can say what
 * ran in each long task: WebKit has no profiler the benchmarks can reach, and a long task there
 * with little script in it is the engine's own style, layout or paint.
 */
export async function probeTasks(page: Page): Promise<void> {
  if (!process.env.BENCH_TASKS) return
  await page.addInitScript(() => {
    const ran: [string, number, number][] = []
    ;(window as unknown as { ran_: typeof ran }).ran_ = ran
    const named = new WeakMap<object, (...args: unknown[]) => unknown>()
    const wrap = <F>(kind: string, fn: F): F => {
      if (typeof fn !== 'function') return fn
      const known = named.get(fn)
      if (known) return known as F
      const label = `${kind} ${fn.name || String(fn).replace(/\s+/g, ' ').slice(0, 90)}`
      const wrapped = function (this: unknown, ...args: unknown[]) {
        const start = performance.now()
        try {
          return fn.apply(this, args)
        } finally {
          ran.push([label, start, performance.now() - start])
          if (ran.length > 20_000) ran.splice(0, 10_000)
        }
      }
      named.set(fn, wrapped)
      return wrapped as F
    }
    // the desktop window's calls: each answer's arrival, named by its command
    const handler = (window as unknown as { webkit?: { messageHandlers?: Record<string, { postMessage(m: unknown): Promise<unknown> }> } }).webkit?.messageHandlers?.velmor
    if (handler) {
      const post = handler.postMessage.bind(handler)
      handler.postMessage = async (message: unknown) => {
        const cmd = /"cmd":"([^"]+)"/.exec(String(message))?.[1] ?? '?'
        const answer = await post(message)
        const start = performance.now()
        queueMicrotask(() => ran.push([`answer ${cmd}`, start, performance.now() - start]))
        return answer
      }
    }
    const timeout = window.setTimeout
    window.setTimeout = ((fn: TimerHandler, ms?: number, ...rest: unknown[]) => timeout(wrap('timeout', fn), ms, ...rest)) as typeof setTimeout
    const frame = window.requestAnimationFrame
    window.requestAnimationFrame = (fn) => frame(wrap('frame', fn))
    const add = EventTarget.prototype.addEventListener
    const remove = EventTarget.prototype.removeEventListener
    EventTarget.prototype.addEventListener = function (type, fn, options) {
      add.call(this, type, wrap(`on ${type}`, fn), options)
    }
    EventTarget.prototype.removeEventListener = function (type, fn, options) {
      remove.call(this, type, (fn && named.get(fn)) ?? fn, options)
    }
    // reads that lay the page out first, when they take a while: style and layout forced by script
    const forced = (target: object, name: string, getter: boolean) => {
      const own = Object.getOwnPropertyDescriptor(target, name)
      if (!own) return
      const timedCall = (call: () => unknown, self: unknown) => {
        const start = performance.now()
        try {
          return call()
        } finally {
          const took = performance.now() - start
          if (took >= 1) {
            const element = self as Element
            ran.push([`layout ${name} ${element?.tagName ?? ''}.${String(element?.className ?? '').slice(0, 40)}`, start, took])
          }
        }
      }
      if (getter && own.get) {
        const get = own.get
        Object.defineProperty(target, name, { ...own, get() { return timedCall(() => get.call(this), this) } })
      } else if (!getter && typeof own.value === 'function') {
        const fn = own.value as (...args: unknown[]) => unknown
        Object.defineProperty(target, name, { ...own, value(this: unknown, ...args: unknown[]) { return timedCall(() => fn.apply(this, args), this) } })
      }
    }
    for (const name of ['offsetWidth', 'offsetHeight', 'offsetTop', 'offsetLeft']) forced(HTMLElement.prototype, name, true)
    for (const name of ['clientWidth', 'clientHeight', 'scrollWidth', 'scrollHeight', 'scrollTop', 'scrollLeft']) forced(Element.prototype, name, true)
    for (const name of ['getBoundingClientRect', 'getClientRects', 'focus']) forced(name === 'focus' ? HTMLElement.prototype : Element.prototype, name, false)
    for (const target of [Worker.prototype, MessagePort.prototype]) {
      const own = Object.getOwnPropertyDescriptor(target, 'onmessage')
      if (!own?.set || !own.get) continue
      Object.defineProperty(target, 'onmessage', {
        configurable: true,
        get() { return own.get!.call(this) },
        set(fn) { own.set!.call(this, wrap('message', fn)) },
      })
    }
  })
}

/** With BENCH_TASKS set: each long task since `from` with the callbacks that ran in it. */
export async function longTaskCallbacks(page: Page, from: number): Promise<string[]> {
  if (!process.env.BENCH_TASKS) return []
  return page.evaluate((from) => {
    const w = window as unknown as { ran_?: [string, number, number][]; tasks_?: number[][] }
    const ran = w.ran_ ?? []
    return (w.tasks_ ?? []).filter(([start]) => start >= from).map(([start, took]) => {
      // a callback's own time leaves out the promise reactions that run after it returns
      const inside = ran.filter(([, at, d]) => at + d >= start - 2 && at <= start + took + 6)
      return `task ${took} ms at ${start}: ${inside.map(([label, at, d]) => `[${Math.round(at - start)}+${Math.round(d)} ${label}]`).join(' ')}`
    })
  }, from)
}
