// The browser benchmarks in the desktop window itself: with VELMOR_BENCH_DESKTOP set, the
// fixtures hand the benchmarks a context and pages that drive `build/velmor --automation`
// through WebKitGTK's WebDriver server (the driven desktop tests' harness: its own Xvfb, D-Bus
// session and HOME), so every benchmark, as written for Chromium, runs in WebKitGTK. A fresh
// program per test, as Chromium gives each test a fresh context. What a benchmark uses of
// Playwright's page and locators is answered here; what WebDriver cannot do (traces, CDP
// profiles, request events) fails with a word saying so.
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import type { BrowserContext, Page } from '@playwright/test'
import { consoleMessages, startDesktop, stopDesktop, type DesktopRun } from '../../tests/desktop/driven/harness.mjs'

export const desktopMode = !!process.env.VELMOR_BENCH_DESKTOP

/** Where the desktop window's pages are: its own scheme. */
export const desktopAddress = new URL('velmor://localhost/')

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'

// WebDriver presses where it last saw the element: a layout that moves in between (the tab strip
// shifting as the page settles after a load) sends the press to whatever stands there now.
// As Playwright checks its target, the first event of the press must reach the element or it is
// stopped with the rest of that press, and the press is made again.
const PRESS_GUARD = `
  const target = arguments[0]
  if (window.velmorPressGuard) window.velmorPressGuard.finish()
  const types = ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click']
  let decided = false
  let missed = false
  const check = (event) => {
    if (!event.isTrusted) return
    if (!decided) {
      decided = true
      missed = !(event.target instanceof Node && target.isConnected && target.contains(event.target))
    }
    if (missed) {
      event.stopImmediatePropagation()
      event.preventDefault()
    }
  }
  for (const type of types) window.addEventListener(type, check, true)
  window.velmorPressGuard = {
    finish() {
      for (const type of types) window.removeEventListener(type, check, true)
      window.velmorPressGuard = null
      return missed
    },
  }`

type ElementReference = Record<typeof ELEMENT, string>
const DEFAULT_TIMEOUT = 30_000
// One in-page wait lasts at most this long before the driver asks again: a page that reloads
// meanwhile aborts it.
const WAIT_SLICE = 5_000

// WebKit has no long tasks: a beat every few milliseconds stands in for them, a gap between two
// beats being a task that held the page (its timer's clamp of 4 ms left out). It is the first
// script of every page, so the page's own observers of 'longtask' hear it.
const LONG_TASKS = `(() => {
  const Original = window.PerformanceObserver
  if (!Original || (Original.supportedEntryTypes || []).includes('longtask')) return
  const watchers = new Set()
  const seen = []
  const listOf = (entries) => ({ getEntries: () => entries, getEntriesByType: (t) => entries.filter((e) => e.entryType === t), getEntriesByName: (n) => entries.filter((e) => e.name === n) })
  let last = performance.now()
  const beat = () => {
    const now = performance.now()
    const took = now - last - 4
    if (took > 50) {
      const entry = { name: 'self', entryType: 'longtask', startTime: last, duration: took, toJSON() { return { ...this } } }
      seen.push(entry)
      for (const w of watchers) w.callback(listOf([entry]), w.observer)
    }
    last = now
    setTimeout(beat, 0)
  }
  setTimeout(beat, 0)
  window.PerformanceObserver = class extends Original {
    constructor(callback) { super(callback); this.velmorCallback = callback }
    observe(options) {
      if (options && options.type === 'longtask') {
        const w = { callback: this.velmorCallback, observer: this }
        watchers.add(w)
        this.velmorWatch = w
        if (options.buffered && seen.length) setTimeout(() => w.callback(listOf([...seen]), this), 0)
        return
      }
      if (options && options.type && !(Original.supportedEntryTypes || []).includes(options.type)) return
      super.observe(options)
    }
    disconnect() { if (this.velmorWatch) watchers.delete(this.velmorWatch); super.disconnect() }
  }
})();`

// In the page: a locator's chain of steps resolved to its elements, in document order.
const RESOLVE = `
const norm = (s) => String(s ?? '').replace(/\\s+/g, ' ').trim()
const matches = (text, want, exact) => {
  if (want && typeof want === 'object') return new RegExp(want.source, want.flags).test(norm(text))
  return exact ? norm(text) === norm(want) : norm(text).toLowerCase().includes(norm(want).toLowerCase())
}
const shown = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden' }
const implicit = (e) => {
  const tag = e.tagName.toLowerCase(), type = (e.getAttribute('type') || 'text').toLowerCase()
  if (tag === 'button') return 'button'
  if (tag === 'a' && e.hasAttribute('href')) return 'link'
  if (tag === 'input') {
    if (['button', 'submit', 'reset', 'image'].includes(type)) return 'button'
    if (type === 'checkbox') return 'checkbox'
    if (type === 'radio') return 'radio'
    if (type === 'range') return 'slider'
    if (type === 'search') return 'searchbox'
    if (e.hasAttribute('list')) return 'combobox'
    return ['hidden', 'file', 'color'].includes(type) ? null : 'textbox'
  }
  if (tag === 'textarea') return 'textbox'
  if (tag === 'select') return e.multiple || e.size > 1 ? 'listbox' : 'combobox'
  if (/^h[1-6]$/.test(tag)) return 'heading'
  return { dialog: 'dialog', ul: 'list', ol: 'list', li: 'listitem', option: 'option', nav: 'navigation', main: 'main', table: 'table', tr: 'row', td: 'cell', th: 'columnheader', img: e.getAttribute('alt') === '' ? 'presentation' : 'img', progress: 'progressbar', form: 'form' }[tag] ?? null
}
const roleOf = (e) => (e.getAttribute('role') || '').split(' ')[0] || implicit(e)
const labelOf = (e) => {
  const by = e.getAttribute('aria-labelledby')
  if (by) return by.split(/\\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' ')
  if (e.getAttribute('aria-label')) return e.getAttribute('aria-label')
  if (e.labels && e.labels.length) return [...e.labels].map((l) => l.textContent).join(' ')
  return null
}
const nameOf = (e) => {
  const label = labelOf(e)
  if (label !== null) return label
  const tag = e.tagName.toLowerCase()
  if (tag === 'input' || tag === 'textarea' || tag === 'select') return e.getAttribute('title') || e.getAttribute('placeholder') || ''
  if (tag === 'img') return e.getAttribute('alt') || ''
  return e.textContent || e.getAttribute('title') || ''
}
const within = (roots, selector) => [...new Set(roots.flatMap((r) => [...r.querySelectorAll(selector)]))]
const inOrder = (list) => [...new Set(list)].sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1))
const resolve = (chain) => {
  let current = [document]
  for (const step of chain) {
    switch (step.kind) {
      case 'css': current = within(current, step.selector); break
      case 'role': current = within(current, '*').filter((e) => roleOf(e) === step.role && shown(e) &&
        (step.name === undefined || matches(nameOf(e), step.name, step.exact))); break
      case 'text': {
        const hits = within(current, '*').filter((e) => !['SCRIPT', 'STYLE', 'HEAD', 'TITLE'].includes(e.tagName) && matches(e.textContent, step.text, step.exact))
        const set = new Set(hits)
        current = hits.filter((e) => ![...e.children].some((c) => set.has(c)))
        break
      }
      case 'title': current = within(current, '[title]').filter((e) => matches(e.getAttribute('title'), step.text, step.exact)); break
      case 'label': current = within(current, 'input, textarea, select, [role]').filter((e) => { const l = labelOf(e); return l !== null && matches(l, step.text, step.exact) }); break
      case 'hasText': current = current.filter((e) => matches(e.textContent, step.text, false)); break
      case 'hasNotText': current = current.filter((e) => !matches(e.textContent, step.text, false)); break
      case 'nth': { const i = step.index < 0 ? current.length + step.index : step.index; current = current[i] ? [current[i]] : []; break }
      case 'or': current = inOrder(step.chains.flatMap((c) => resolve(c))); break
    }
  }
  return current.filter((e) => e !== document)
}
`

type Step =
  | { kind: 'css'; selector: string }
  | { kind: 'role'; role: string; name?: TextWanted; exact?: boolean }
  | { kind: 'text' | 'label' | 'title'; text: TextWanted; exact?: boolean }
  | { kind: 'hasText' | 'hasNotText'; text: TextWanted }
  | { kind: 'nth'; index: number }
  | { kind: 'or'; chains: Step[][] }
type TextWanted = string | { source: string; flags: string }

const wanted = (text: string | RegExp): TextWanted => (text instanceof RegExp ? { source: text.source, flags: text.flags } : text)
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))

// Key names as Playwright writes them ("Control+T", "Alt+Enter") as the X server's keysyms: keys
// go through the X server, as a person's do, since only those reach the menu bar's accelerators
// (WebDriver's keys are handed to the page alone).
const X_KEYS: Record<string, string> = {
  Enter: 'Return', Escape: 'Escape', Tab: 'Tab', Backspace: 'BackSpace', Delete: 'Delete', Space: 'space',
  ArrowDown: 'Down', ArrowUp: 'Up', ArrowLeft: 'Left', ArrowRight: 'Right', Home: 'Home', End: 'End',
  PageUp: 'Prior', PageDown: 'Next', Control: 'ctrl', Alt: 'alt', Shift: 'shift', Meta: 'super',
  ControlOrMeta: 'ctrl', F2: 'F2', F10: 'F10', ContextMenu: 'Menu',
}
const xKey = (name: string) => X_KEYS[name] ?? (/^[a-z0-9]$/i.test(name) ? name : (() => { throw new Error(`the desktop benchmarks know no key "${name}"`) })())
/** "Control+Shift+K" as xdotool names it: "ctrl+shift+K". */
export const xChord = (keys: string) => keys.split(/\+(?!$)/).map(xKey).join('+')

interface ConsoleMessage { text(): string; type(): string }

function consoleMessagesOf(run: DesktopRun): ConsoleMessage[] {
  return consoleMessages(run).map((m) => ({ text: () => m.text, type: () => m.level.toLowerCase() }))
}

/** The desktop window, as the benchmarks' `context`: one program, its pages taking turns in the main window. */
export class DesktopContext {
  readonly run: DesktopRun
  readonly #script: string
  #active: DesktopPage | null = null
  readonly #pages: DesktopPage[] = []

  private constructor(run: DesktopRun, script: string) {
    this.run = run
    this.#script = script
  }

  static async start(extraEnv: Record<string, string>): Promise<DesktopContext> {
    const folder = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'velmor-bench-desktop-'))
    const script = path.join(folder, 'init.js')
    fs.writeFileSync(script, LONG_TASKS)
    const run = await startDesktop({ env: { ...extraEnv, VELMOR_AUTOMATION_SCRIPT: script }, program: process.env.VELMOR_DESKTOP })
    await run.browser.setTimeouts(undefined, 600_000, 600_000)
    const context = new DesktopContext(run, script)
    return context
  }

  get driver() { return this.run.browser }

  async newPage(): Promise<Page> {
    const page = new DesktopPage(this)
    this.#pages.push(page)
    return page as unknown as Page
  }

  pages(): Page[] { return this.#pages.filter((p) => !p.closed) as unknown as Page[] }

  /** Makes `page` the one the window shows from its next load on: its init scripts are the window's. */
  activate(page: DesktopPage): void {
    this.#active = page
    this.writeScripts()
  }

  writeScripts(): void {
    const scripts = this.#active?.scripts ?? []
    fs.writeFileSync(this.#script, [LONG_TASKS, ...scripts].join('\n'))
  }

  isActive(page: DesktopPage): boolean { return this.#active === page }

  /** Runs `body` (a function's body taking `arguments`) in the page and answers its awaited value. */
  async evaluate<T>(body: string, args: unknown[]): Promise<T> {
    const answer = await this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const args = Array.prototype.slice.call(arguments, 0, -1);
       Promise.resolve().then(() => (function () { ${body} }).apply(null, args))
         .then((value) => done({ value }), (error) => done({ error: String(error && error.stack || error) }))`,
      args,
    ) as { value?: T; error?: string } | null
    if (answer?.error) throw new Error(answer.error)
    return answer?.value as T
  }

  /** Playwright's browser of the context: here only to say that traces are not to be had. */
  browser() {
    return {
      startTracing: () => { throw new Error('traces are Chromium\'s: not in the desktop window') },
      stopTracing: () => { throw new Error('traces are Chromium\'s: not in the desktop window') },
    }
  }

  browserContext(): BrowserContext {
    return this as unknown as BrowserContext
  }

  async close(): Promise<void> {
    await stopDesktop(this.run)
    fs.rmSync(path.dirname(this.#script), { recursive: true, force: true })
  }
}

/** A page of the desktop window, with the part of Playwright's Page the benchmarks use. */
export class DesktopPage {
  readonly scripts: string[] = []
  closed = false
  #url = 'about:blank'
  readonly #context: DesktopContext
  readonly #listeners: { event: string; handler: (message: ConsoleMessage) => void; seen: number }[] = []
  #polling: ReturnType<typeof setInterval> | null = null

  constructor(context: DesktopContext) {
    this.#context = context
  }

  get keyboard() {
    return {
      press: (keys: string) => this.#press(keys),
      type: (text: string) => this.#type(text),
    }
  }

  context(): BrowserContext { return this.#context.browserContext() }
  url(): string { return this.#url }

  async addInitScript(script: ((arg: never) => unknown) | string, arg?: unknown): Promise<void> {
    const text = typeof script === 'string' ? script : `(${script.toString()})(${JSON.stringify(arg) ?? 'undefined'});`
    this.scripts.push(`(() => { try { ${text} } catch (error) { console.error(error) } })();`)
    if (this.#context.isActive(this)) this.#context.writeScripts()
  }

  async goto(url: string): Promise<null> {
    this.#context.activate(this)
    await this.#context.driver.navigateTo(url)
    this.#url = await this.#context.driver.getUrl()
    return null
  }

  /**
   * Opens `url` (a page of the application) in a window of its own, as the application opens a
   * merge window: the page that shows now asks the program for a new window with a web view of
   * its own, and the driver goes on in that window.
   */
  async openWindow(url: string, label: string): Promise<void> {
    const driver = this.#context.driver
    const before = new Set(await driver.getWindowHandles())
    this.#context.activate(this)
    const address = new URL(url)
    const created = await this.#context.evaluate<{ ok?: boolean; error?: unknown }>(
      `return window.webkit.messageHandlers.velmor.postMessage(JSON.stringify({ cmd: 'plugin:webview|create_webview_window',
        args: { options: { label: arguments[0], url: arguments[1], width: 1280, height: 820 } } }))`,
      [label, address.pathname.replace(/^\//, '') + address.search],
    )
    if (!created?.ok) throw new Error(`the desktop window would not open ${url}: ${JSON.stringify(created?.error)}`)
    let handle: string | undefined
    for (const end = Date.now() + DEFAULT_TIMEOUT; !handle; await sleep(10)) {
      handle = (await driver.getWindowHandles()).find((h: string) => !before.has(h))
      if (!handle && Date.now() > end) throw new Error(`no new window for ${url} in the desktop window`)
    }
    await driver.switchToWindow(handle)
    this.#url = await driver.getUrl()
  }

  async reload(): Promise<null> {
    this.#context.activate(this)
    await this.#context.driver.refresh()
    this.#url = await this.#context.driver.getUrl()
    return null
  }

  async close(): Promise<void> {
    this.closed = true
    if (this.#polling) clearInterval(this.#polling)
  }

  async waitForTimeout(ms: number): Promise<void> { await sleep(ms) }

  async evaluate<R, A>(fn: ((arg: A) => R) | string, arg?: A): Promise<R> {
    if (typeof fn === 'string') return this.#context.evaluate<R>(`return (0, eval)(${JSON.stringify(fn)})`, [])
    return this.#context.evaluate<R>(`return (${fn.toString()})(arguments[0])`, [arg ?? null])
  }

  /** Waits, in the page (a check per frame), until `fn(arg)` answers something truthy. */
  async waitForFunction<A>(fn: ((arg: A) => unknown) | string, arg?: A, options: { timeout?: number } = {}): Promise<{ jsonValue(): Promise<unknown> }> {
    const source = typeof fn === 'string' ? `() => (${fn})` : fn.toString()
    const value = await this.#waitInPage(`const f = (${source}); return () => f(arguments[0])`, [arg ?? null], options.timeout ?? DEFAULT_TIMEOUT, 'a function')
    return { jsonValue: async () => value }
  }

  locator(selector: string): DesktopLocator { return new DesktopLocator(this, [{ kind: 'css', selector }]) }
  getByTestId(id: string): DesktopLocator { return this.locator(`[data-testid="${id}"]`) }
  getByRole(role: string, options: { name?: string | RegExp; exact?: boolean } = {}): DesktopLocator {
    return new DesktopLocator(this, [{ kind: 'role', role, name: options.name === undefined ? undefined : wanted(options.name), exact: options.exact }])
  }
  getByText(text: string | RegExp, options: { exact?: boolean } = {}): DesktopLocator {
    return new DesktopLocator(this, [{ kind: 'text', text: wanted(text), exact: options.exact }])
  }
  getByLabel(text: string | RegExp, options: { exact?: boolean } = {}): DesktopLocator {
    return new DesktopLocator(this, [{ kind: 'label', text: wanted(text), exact: options.exact }])
  }
  getByTitle(text: string | RegExp, options: { exact?: boolean } = {}): DesktopLocator {
    return new DesktopLocator(this, [{ kind: 'title', text: wanted(text), exact: options.exact }])
  }

  on(event: string, handler: (message: ConsoleMessage) => void): this {
    if (event !== 'console') throw new Error(`the desktop window reports no "${event}" events to the benchmarks`)
    this.#listeners.push({ event, handler, seen: consoleMessagesOf(this.#context.run).length })
    this.#polling ??= setInterval(() => {
      const messages = consoleMessagesOf(this.#context.run)
      for (const listener of this.#listeners) {
        for (const message of messages.slice(listener.seen)) listener.handler(message)
        listener.seen = messages.length
      }
    }, 20)
    return this
  }

  async waitForEvent(event: string, options: { predicate?: (message: ConsoleMessage) => boolean; timeout?: number } = {}): Promise<ConsoleMessage> {
    if (event !== 'console') throw new Error(`the desktop window reports no "${event}" events to the benchmarks`)
    let seen = consoleMessagesOf(this.#context.run).length
    const end = Date.now() + (options.timeout ?? DEFAULT_TIMEOUT)
    for (;;) {
      const messages = consoleMessagesOf(this.#context.run)
      const found = messages.slice(seen).find((m) => !options.predicate || options.predicate(m))
      if (found) return found
      seen = messages.length
      if (Date.now() > end) throw new Error('waited for a console message in the desktop window')
      await sleep(10)
    }
  }

  #xdotool(args: string[]): void {
    const done = spawnSync('xdotool', args, { env: this.#context.run.env, encoding: 'utf8' })
    if (done.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${done.error ?? done.stderr}`)
  }

  async #press(keys: string): Promise<void> {
    this.#xdotool(['key', '--delay', '0', xChord(keys)])
  }

  async #type(text: string): Promise<void> {
    this.#xdotool(['type', '--delay', '0', '--', text])
  }

  /** Presses keys with the element focused. */
  async pressOn(chain: Step[], keys: string, timeout: number): Promise<void> {
    await this.elementOf(chain, timeout)
    await this.#context.evaluate(`${RESOLVE}; resolve(arguments[0])[0].focus()`, [chain])
    await this.#press(keys)
  }

  /**
   * Waits in the page until `probe` (a function body answering a function, run once per frame)
   * answers something truthy; a reload on the way only starts the wait again.
   */
  async #waitInPage(body: string, args: unknown[], timeout: number, what: string): Promise<unknown> {
    const end = Date.now() + timeout
    let last: unknown = null
    for (;;) {
      const slice = Math.max(1, Math.min(WAIT_SLICE, end - Date.now()))
      try {
        const answer = await this.#context.evaluate<{ value?: unknown; pending?: boolean }>(
          `const check = (function () { ${body} }).apply(null, arguments);
           const until = performance.now() + ${slice};
           return new Promise((resolve, reject) => {
             const step = () => {
               let value
               try { value = check() } catch (error) { reject(error); return }
               if (value) resolve({ value })
               else if (performance.now() > until) resolve({ pending: true })
               else requestAnimationFrame(step)
             }
             step()
           })`, args)
        if (!answer?.pending) return answer?.value
      } catch (error) {
        last = error
      }
      if (Date.now() > end) throw new Error(`waited ${timeout} ms for ${what} in the desktop window${last ? `; last: ${String(last)}` : ''}`)
    }
  }

  waitForChain(chain: Step[], state: 'attached' | 'detached' | 'visible' | 'hidden', timeout: number, what: string): Promise<unknown> {
    return this.#waitInPage(`${RESOLVE}; const chain = arguments[0], state = arguments[1];
      return () => {
        const found = resolve(chain)
        if (state === 'attached') return found.length > 0
        if (state === 'detached') return found.length === 0
        if (state === 'visible') return found.some(shown)
        return !found.some(shown)
      }`, [chain, state], timeout, `${what} to be ${state}`)
  }

  /** The first element of the chain, once one is visible, as WebDriver names it. */
  async elementOf(chain: Step[], timeout: number): Promise<ElementReference> {
    await this.waitForChain(chain, 'visible', timeout, describe(chain))
    const element = await this.#context.evaluate<ElementReference | null>(`${RESOLVE}; return resolve(arguments[0]).find(shown) ?? null`, [chain])
    if (!element) throw new Error(`${describe(chain)} went away`)
    return element
  }

  async clickOn(chain: Step[], timeout: number): Promise<void> {
    const end = Date.now() + timeout
    for (;;) {
      const element = await this.elementOf(chain, Math.max(1, end - Date.now()))
      let missed = false
      try {
        await this.#context.evaluate(PRESS_GUARD, [element])
        await this.#context.driver.elementClick(element[ELEMENT])
        missed = await this.#context.evaluate<boolean>('return window.velmorPressGuard ? window.velmorPressGuard.finish() : false', [])
          .catch(() => false) // the click loaded another page: it landed
        if (!missed) return
      } catch (error) {
        // covered for a moment, or replaced by a new element of the same kind: as Playwright, again
        if (Date.now() > end) throw error
        await sleep(50)
        continue
      }
      if (Date.now() > end) throw new Error(`${describe(chain)} moved away each time it was pressed in the desktop window`)
    }
  }

  async fillIn(chain: Step[], text: string, timeout: number): Promise<void> {
    const element = await this.elementOf(chain, timeout)
    await this.#context.driver.elementClear(element[ELEMENT])
    if (text) await this.#context.driver.elementSendKeys(element[ELEMENT], text)
  }

  /** Runs `body` in the page with the locators' resolver at hand. */
  withResolver<R>(body: string, args: unknown[]): Promise<R> {
    return this.#context.evaluate<R>(`${RESOLVE}; ${body}`, args)
  }

  /** Runs `body` with `found`, the chain's elements (at least one), and the arguments after the chain. */
  evaluateIn<R>(chain: Step[], body: string, args: unknown[]): Promise<R> {
    return this.withResolver<R>(`const found = resolve(arguments[0]);
      if (!found.length) throw new Error('no element for the locator');
      ${body}`, [chain, ...args])
  }
}

function describe(chain: Step[]): string {
  return chain.map((s) => JSON.stringify(s)).join(' › ')
}

/** Playwright's Locator, as far as the benchmarks use it. */
export class DesktopLocator {
  constructor(readonly page: DesktopPage, readonly chain: Step[]) {}

  #then(step: Step): DesktopLocator { return new DesktopLocator(this.page, [...this.chain, step]) }
  locator(selector: string): DesktopLocator { return this.#then({ kind: 'css', selector }) }
  getByTestId(id: string): DesktopLocator { return this.locator(`[data-testid="${id}"]`) }
  getByRole(role: string, options: { name?: string | RegExp; exact?: boolean } = {}): DesktopLocator {
    return this.#then({ kind: 'role', role, name: options.name === undefined ? undefined : wanted(options.name), exact: options.exact })
  }
  getByText(text: string | RegExp, options: { exact?: boolean } = {}): DesktopLocator { return this.#then({ kind: 'text', text: wanted(text), exact: options.exact }) }
  getByLabel(text: string | RegExp, options: { exact?: boolean } = {}): DesktopLocator { return this.#then({ kind: 'label', text: wanted(text), exact: options.exact }) }
  getByTitle(text: string | RegExp, options: { exact?: boolean } = {}): DesktopLocator { return this.#then({ kind: 'title', text: wanted(text), exact: options.exact }) }
  filter(options: { hasText?: string | RegExp; hasNotText?: string | RegExp }): DesktopLocator {
    let out: DesktopLocator = this
    if (options.hasText !== undefined) out = out.#then({ kind: 'hasText', text: wanted(options.hasText) })
    if (options.hasNotText !== undefined) out = out.#then({ kind: 'hasNotText', text: wanted(options.hasNotText) })
    return out
  }
  first(): DesktopLocator { return this.#then({ kind: 'nth', index: 0 }) }
  last(): DesktopLocator { return this.#then({ kind: 'nth', index: -1 }) }
  nth(index: number): DesktopLocator { return this.#then({ kind: 'nth', index }) }
  or(other: DesktopLocator): DesktopLocator { return new DesktopLocator(this.page, [{ kind: 'or', chains: [this.chain, other.chain] }]) }

  async waitFor(options: { state?: 'attached' | 'detached' | 'visible' | 'hidden'; timeout?: number } = {}): Promise<void> {
    await this.page.waitForChain(this.chain, options.state ?? 'visible', options.timeout ?? DEFAULT_TIMEOUT, describe(this.chain))
  }
  click(options: { timeout?: number } = {}): Promise<void> { return this.page.clickOn(this.chain, options.timeout ?? DEFAULT_TIMEOUT) }
  fill(text: string, options: { timeout?: number } = {}): Promise<void> { return this.page.fillIn(this.chain, text, options.timeout ?? DEFAULT_TIMEOUT) }
  press(keys: string, options: { timeout?: number } = {}): Promise<void> { return this.page.pressOn(this.chain, keys, options.timeout ?? DEFAULT_TIMEOUT) }
  count(): Promise<number> { return this.page.withResolver<number>('return resolve(arguments[0]).length', [this.chain]) }
  async evaluate<R, A>(fn: (element: Element, arg: A) => R, arg?: A): Promise<R> {
    await this.waitFor({ state: 'attached' })
    return this.page.evaluateIn<R>(this.chain, `return (${fn.toString()})(found[0], arguments[1])`, [arg ?? null])
  }
  async textContent(): Promise<string | null> {
    await this.waitFor({ state: 'attached' })
    return this.page.evaluateIn<string | null>(this.chain, 'return found[0].textContent', [])
  }
  async innerText(): Promise<string> {
    await this.waitFor({ state: 'attached' })
    return this.page.evaluateIn<string>(this.chain, 'return found[0].innerText', [])
  }
  async getAttribute(name: string): Promise<string | null> {
    await this.waitFor({ state: 'attached' })
    return this.page.evaluateIn<string | null>(this.chain, 'return found[0].getAttribute(arguments[1])', [name])
  }
  async inputValue(): Promise<string> {
    await this.waitFor({ state: 'attached' })
    return this.page.evaluateIn<string>(this.chain, 'return found[0].value', [])
  }
  isVisible(): Promise<boolean> {
    return this.page.withResolver<boolean>('return resolve(arguments[0]).some(shown)', [this.chain])
  }
  async all(): Promise<DesktopLocator[]> {
    return Array.from({ length: await this.count() }, (_, i) => this.nth(i))
  }
  /** Whether the condition holds now: the matchers' probe. */
  probe(condition: string, args: unknown[]): Promise<boolean> {
    return this.page.withResolver<boolean>(`const found = resolve(arguments[0]); ${condition}`, [this.chain, ...args]).catch(() => false)
  }
}

// Playwright's web-first assertions for desktop locators: each condition retried until it holds
// (or, with `not`, until it does not) within the timeout.
const conditions = {
  toBeVisible: () => ['return found.some(shown)', []],
  toBeHidden: () => ['return !found.some(shown)', []],
  toBeAttached: () => ['return found.length > 0', []],
  toHaveCount: (n: number) => ['return found.length === arguments[1]', [n]],
  toHaveText: (text: string | RegExp) => ['return found.length > 0 && matches(found[0].textContent, arguments[1], true)', [wanted(text)]],
  toContainText: (text: string | RegExp) => ['return found.length > 0 && matches(found[0].textContent, arguments[1], false)', [wanted(text)]],
  toHaveValue: (text: string | RegExp) => ['return found.length > 0 && matches(found[0].value, arguments[1], true)', [wanted(text)]],
} satisfies Record<string, (...args: never[]) => [string, unknown[]]>

function locatorMatchers(locator: DesktopLocator, negated: boolean): Record<string, (...args: unknown[]) => Promise<void>> {
  const out: Record<string, (...args: unknown[]) => Promise<void>> = {}
  for (const [name, make] of Object.entries(conditions)) {
    out[name] = async (...args: unknown[]) => {
      const last = args.at(-1)
      const options = typeof last === 'object' && last !== null && !(last instanceof RegExp) ? last as { timeout?: number } : {}
      const [condition, extra] = (make as (...a: unknown[]) => [string, unknown[]])(...args)
      const end = Date.now() + (options.timeout ?? 5_000)
      for (;;) {
        if ((await locator.probe(condition, extra)) !== negated) return
        if (Date.now() > end) throw new Error(`expect(${describe(locator.chain)})${negated ? '.not' : ''}.${name}(${JSON.stringify(args.slice(0, make.length))}) did not hold in the desktop window`)
        await sleep(50)
      }
    }
  }
  return out
}

/** Playwright's `expect`, answering desktop locators itself. */
export function withDesktopLocators<E extends (...args: never[]) => unknown>(base: E): E {
  const wrapped = ((value: unknown, ...rest: unknown[]) => {
    if (value instanceof DesktopLocator) return { ...locatorMatchers(value, false), not: locatorMatchers(value, true) }
    return (base as unknown as (...a: unknown[]) => unknown)(value, ...rest)
  }) as unknown as E
  return Object.assign(wrapped, base)
}
