// What the browser tests share: per worker one `velmor-cli serve` host with a private HOME and
// one Chromium (Playwright's own worker-scoped browser); per test a fresh browser context, pages
// of the served interface and temporary repositories copied from a template made once.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process'
import fs from 'node:fs'
import http from 'node:http'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { fileURLToPath } from 'node:url'
import { expect as playwrightExpect, test as base, type BrowserContext, type Page, type TestInfo } from '@playwright/test'
import { DesktopContext, desktopAddress, desktopMode, withDesktopLocators } from './desktop'
import { programOutput } from '../../tests/desktop/driven/harness.mjs'

/** Playwright's expect; in the desktop window's benchmarks it also reads that window's locators. */
export const expect = withDesktopLocators(playwrightExpect)

/**
 * Tells the window its repository is on GitHub whatever its remote's address says (a local
 * bare folder, which no forge claims), so the forge screens can run against the fake gh.
 */
export async function onGitHub(context: BrowserContext): Promise<void> {
  await context.route('**/__velmor/invoke', async (route) => {
    const body = route.request().postDataJSON() as { cmd?: string }
    if (body.cmd !== 'forge_for_repository') return route.continue()
    return route.fulfill({ json: { ok: true, value: {
      forge: 'gitHub', name: 'GitHub', host: 'github.com', reason: 'host', changeNoun: 'pull request', changeSigil: '#',
      needsAuthentication: false,
    } } })
  })
}

/**
 * What the pages of a test's context reported as errors, popups and their workers included:
 * console errors (a library's failed assertion logs one even when its throw is caught, and the
 * browser logs a load that failed) and uncaught script errors and rejections. An error the
 * window shows the user on purpose is a toast, not one of these.
 */
export class PageErrors {
  readonly #seen: string[] = []
  readonly #expected: RegExp[] = []

  /** Keeps what the context's pages report from now on, their first scripts included. */
  watch(context: BrowserContext): void {
    context.on('console', (message) => {
      if (message.type() !== 'error') return
      // the browser's own message about a failed load names no address in its text
      const { url, lineNumber } = message.location()
      this.#seen.push(url ? `${message.text()} (at ${url}:${lineNumber})` : message.text())
    })
    context.on('weberror', (error) => {
      const thrown = error.error()
      this.#seen.push((thrown.stack ?? String(thrown)).split('\n').slice(0, 6).join('\n'))
    })
  }

  /** Declares an error this test's pages are right to report; the caller says why. */
  expect(pattern: RegExp): void {
    this.#expected.push(pattern)
  }

  /** The errors reported so far that the test did not declare. */
  unexpected(): string[] {
    return this.#seen.filter((text) => !this.#expected.some((pattern) => pattern.test(text)))
  }
}

/** Opens the command palette with its shortcut, once the window has installed its shortcuts. */
export async function palette(page: Page): Promise<ReturnType<Page['getByRole']>> {
  const box = page.getByRole('combobox')
  await page.keyboard.press('Control+K')
  await expect(box).toBeVisible()
  return box
}

interface ShownToast { text: string; taken: boolean }
declare global {
  interface Window { velmorToasts?: ShownToast[] }
}

/**
 * Keeps every toast the page shows, as it appears. A plain toast lives 3 s: on a busy machine
 * the test process may first look after it has gone, so tests ask this list, not the screen.
 */
function recordToasts(): void {
  const shown: ShownToast[] = []
  const records = new WeakMap<Element, ShownToast>()
  window.velmorToasts = shown
  const look = () => {
    for (const element of document.querySelectorAll('[data-sonner-toast]')) {
      const text = (element.textContent ?? '').replace(/\s+/g, ' ').trim()
      const known = records.get(element)
      // a toast's text is drawn after its element, and an update replaces it
      if (known) known.text = text
      else {
        const record = { text, taken: false }
        records.set(element, record)
        shown.push(record)
      }
    }
  }
  new MutationObserver(look).observe(document, { childList: true, subtree: true, characterData: true })
}

/**
 * Waits until the page has shown a toast holding `text` (case aside, as Playwright's `hasText`)
 * that no earlier wait took, and takes it: two waits for "Pushed" need two toasts.
 */
export async function toastShown(page: Page, text: string | RegExp, timeout = 20000): Promise<void> {
  const wanted = typeof text === 'string' ? { plain: text.toLowerCase() } : { source: text.source, flags: text.flags }
  await playwrightExpect.poll(() => page.evaluate((wanted) => {
    const matches = (shown: string) => ('plain' in wanted
      ? shown.toLowerCase().includes(wanted.plain!)
      : new RegExp(wanted.source!, wanted.flags).test(shown))
    const found = (window.velmorToasts ?? []).find((toast) => !toast.taken && matches(toast.text))
    if (found) found.taken = true
    return !!found
  }, wanted as { plain?: string; source?: string; flags?: string }), { timeout, message: `a toast "${String(text)}"` }).toBe(true)
}

const project = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..')
const cli = process.env.VELMOR_CLI ?? path.join(project, 'build', 'velmor-cli')

/** The application's version, read where the build takes it from: the project line of CMakeLists.txt. */
export const appVersion = /project\(velmor VERSION ([^\s)]+)/.exec(fs.readFileSync(path.join(project, 'CMakeLists.txt'), 'utf8'))![1]

type GitEnv = Record<string, string | undefined>

export class Repo {
  readonly dir: string
  readonly #env: GitEnv

  /** A copy of `template`, an empty repository on branch main, in a new folder under `parent`. */
  constructor(template: string, env: GitEnv, parent = os.tmpdir()) {
    this.#env = env
    this.dir = fs.realpathSync(fs.mkdtempSync(path.join(parent, 'velmor-e2e-repo-')))
    fs.cpSync(template, this.dir, { recursive: true })
  }
  git(...args: string[]): string {
    return execFileSync('git', args, { cwd: this.dir, env: this.#env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] })
  }
  /** Runs git with `input` on its standard input (fast-import streams, rev-list --stdin). */
  gitWithInput(input: string, ...args: string[]): string {
    return execFileSync('git', args, { cwd: this.dir, env: this.#env, encoding: 'utf8', input, stdio: ['pipe', 'pipe', 'pipe'] })
  }
  /**
   * Runs git against another index file, so a check reads the index as it was when copied,
   * whatever the window writes into the repository's own meanwhile.
   */
  gitWithIndex(indexFile: string, ...args: string[]): string {
    return execFileSync('git', args, {
      cwd: this.dir, env: { ...this.#env, GIT_INDEX_FILE: indexFile }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'],
    })
  }
  /** Runs git and answers its output whatever the exit code (merges that conflict exit 1). */
  gitAllowingFailure(...args: string[]): string {
    try {
      return this.git(...args)
    } catch (error) {
      return String((error as { stdout?: string }).stdout ?? '')
    }
  }
  write(file: string, content: string | Buffer): void {
    const full = path.join(this.dir, file)
    fs.mkdirSync(path.dirname(full), { recursive: true })
    fs.writeFileSync(full, content)
  }
  read(file: string): Buffer {
    return fs.readFileSync(path.join(this.dir, file))
  }
  exists(file: string): boolean {
    return fs.existsSync(path.join(this.dir, file))
  }
  commitAll(message: string): void {
    this.git('add', '-A')
    this.git('commit', '-q', '-m', message)
  }
}

/** One call the fake gh received: its arguments and the request files it was handed (--input). */
export interface GhCall { args: string[]; cwd: string; inputs: Record<string, string | null> }
export interface GhAnswer { exit?: number; stdout?: string; stderr?: string; delay_ms?: number }

/**
 * The serve host's gh: the fake forge tool of the backend's tests (tests/support/fake_forge_tool),
 * answering from a scenario each test writes. `*` matches any one argument; with `prefix` more may
 * follow. A call no rule matches fails.
 */
export class FakeGh {
  readonly #tool: string
  #rules: { args: string[]; prefix: boolean; answers: GhAnswer[] }[] = []
  constructor(folder: string) {
    this.#tool = path.join(folder, 'gh')
    this.#write()
    fs.rmSync(`${this.#tool}.calls`, { force: true })
  }
  on(args: string[], answer: GhAnswer, prefix = false): this {
    this.#rules.push({ args, prefix, answers: [answer] })
    this.#write()
    return this
  }
  /** From now on, the rule for exactly these arguments answers `answer`. */
  answerAgain(args: string[], answer: GhAnswer): this {
    const rule = this.#rules.find((r) => r.args.length === args.length && r.args.every((a, i) => a === args[i]))
    if (!rule) throw new Error(`no rule for ${args.join(' ')}`)
    rule.answers = [answer]
    this.#write()
    return this
  }
  /** Forgets every rule: what gh answers from now on is what the test says next. */
  clear(): this {
    this.#rules = []
    this.#write()
    return this
  }
  calls(): GhCall[] {
    if (!fs.existsSync(`${this.#tool}.calls`)) return []
    // A tool still writing its record leaves a last line without its line feed: that call is not
    // over yet, so it is not counted.
    const lines = fs.readFileSync(`${this.#tool}.calls`, 'utf8').split('\n')
    lines.pop()
    return lines.filter(Boolean).map((line) => JSON.parse(line) as GhCall)
  }
  #write(): void {
    fs.writeFileSync(`${this.#tool}.scenario`, JSON.stringify({ rules: this.#rules, otherwise: { exit: 1, stderr: 'fake gh: no rule' } }))
  }
}

const fakeForgeTool = path.join(path.dirname(cli), 'tests', 'support', 'fake_forge_tool')

interface Workspace {
  /** git's environment: the private HOME, no system configuration, a fixed identity. */
  env: GitEnv
  /** The folder the serve host takes its forge tools from: the fake gh. */
  forgeTools: string
  /** An empty repository on branch main that `newRepo()` copies. */
  template: string
}

interface Host {
  /** The served interface's address with its token. */
  address: URL
  /** Backend commands this build lacks. */
  missing: Set<string>
  /** How the serve host ended (a signal's name or its status, then its last words), or null while it runs. */
  ended?: () => string | null
}

async function startServer(env: GitEnv): Promise<{ process: ChildProcess; address: URL; lastWords: () => string }> {
  const server = spawn(cli, ['serve'], { env, stdio: ['ignore', 'pipe', 'pipe'] })
  // What it logs goes on to the run's own output; its last lines are kept for a crash's report.
  let tail = ''
  server.stderr!.on('data', (chunk: Buffer) => {
    process.stderr.write(chunk)
    tail = (tail + chunk.toString()).slice(-6000)
  })
  const lines = readline.createInterface({ input: server.stdout! })
  const first = await new Promise<string>((resolve, reject) => {
    lines.once('line', resolve)
    server.once('error', reject)
    server.once('exit', (code) => reject(new Error(`velmor-cli serve exited ${code} before it printed its address`)))
  })
  lines.on('line', () => {})
  const match = first.match(/https?:\/\/\S+/)
  if (!match) throw new Error(`no address in the first line of velmor-cli serve: ${first}`)
  return { process: server, address: new URL(match[0]), lastWords: () => tail }
}

function missingCommands(): Set<string> {
  try {
    const text = execFileSync(cli, ['list', '--missing'], { encoding: 'utf8' })
    return new Set(text.split('\n').map((line) => line.split('\t')[1] ?? line.trim()).filter((w) => /^[a-z_0-9]+$/.test(w)))
  } catch {
    return new Set()
  }
}

const types: Record<string, string> = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.png': 'image/png',
}

/**
 * For work on the interface without rebuilding the backend: serves the pages from a dist folder
 * (VELMOR_E2E_PAGES) and passes the backend's own requests on to `velmor-cli serve`.
 */
function pagesInFront(backend: URL, dist: string): Promise<{ server: http.Server; address: URL }> {
  const front = http.createServer((request, response) => {
    const url = new URL(request.url ?? '/', 'http://localhost')
    if (url.pathname.startsWith('/__velmor/')) {
      const upstream = http.request(new URL(url.pathname + url.search, backend), {
        method: request.method,
        headers: {
          ...request.headers,
          host: backend.host,
          ...(request.headers.origin ? { origin: backend.origin } : {}),
          ...(request.headers.referer ? { referer: backend.href } : {}),
          // pages opened by the interface itself carry no token in their address
          'x-velmor-token': String(request.headers['x-velmor-token'] ?? backend.searchParams.get('token') ?? ''),
        },
      }, (answer) => {
        response.writeHead(answer.statusCode ?? 502, answer.headers)
        answer.pipe(response)
      })
      upstream.on('error', () => response.destroy())
      request.pipe(upstream)
      return
    }
    const file = path.join(dist, url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname))
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end()
        return
      }
      response.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' }).end(data)
    })
  })
  // a page's message socket goes to the backend as it is, with the backend's host and origin
  front.on('upgrade', (request, socket) => {
    const url = new URL(request.url ?? '/', 'http://localhost')
    if (!url.searchParams.get('token')) url.searchParams.set('token', backend.searchParams.get('token') ?? '')
    const upstream = net.connect(Number(backend.port), backend.hostname, () => {
      const headers = { ...request.headers, host: backend.host, ...(request.headers.origin ? { origin: backend.origin } : {}) }
      const head = Object.entries(headers).map(([k, v]) => `${k}: ${String(v)}`).join('\r\n')
      upstream.write(`GET ${url.pathname}${url.search} HTTP/1.1\r\n${head}\r\n\r\n`)
      upstream.pipe(socket)
      socket.pipe(upstream)
    })
    upstream.on('error', () => socket.destroy())
    socket.on('error', () => upstream.destroy())
  })
  return new Promise((resolve) => front.listen(0, '127.0.0.1', () => {
    const port = (front.address() as { port: number }).port
    const url = new URL(`http://127.0.0.1:${port}/`)
    backend.searchParams.forEach((v, k) => url.searchParams.set(k, v))
    resolve({ server: front, address: url })
  }))
}

interface TestFixtures {
  /** Opens a page of the served interface: "index.html" or "merge.html" with query keys. */
  open(page: string, query?: Record<string, string>): Promise<Page>
  /** Opens the main window with these repositories in its list, the first one current. */
  /** The main window on `roots`; the guided tour counts as seen unless `firstLaunch` says otherwise. */
  openMain(roots?: string[], options?: { firstLaunch?: boolean }): Promise<Page>
  /**
   * A fresh repository on branch main, with the worker's private HOME; removed after the test.
   * With `inHome` its folder is under that HOME, where the window writes paths from "~".
   */
  newRepo(options?: { inHome?: boolean }): Repo
  /** Fails the test, naming them, when the backend lacks any of these commands. */
  needs(...commands: string[]): void
  /** The fake gh the serve host runs, with an empty scenario. */
  gh: FakeGh
  /**
   * The errors the test's pages reported; the test fails, naming them, on any it did not declare
   * with `pageErrors.expect`, unless `checkPageErrors` is off.
   */
  pageErrors: PageErrors
  /** Whether the pages' errors fail a test: the benchmarks time pages and leave that to the tests. */
  checkPageErrors: boolean
}

interface WorkerFixtures {
  workspace: Workspace
  host: Host
}

export const test = base.extend<TestFixtures, WorkerFixtures>({
  workspace: [async ({}, use) => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-home-'))
    const env: GitEnv = {
      ...process.env,
      HOME: home,
      GIT_CONFIG_NOSYSTEM: '1',
      GIT_AUTHOR_NAME: 'Test', GIT_AUTHOR_EMAIL: 'test@example.com',
      GIT_COMMITTER_NAME: 'Test', GIT_COMMITTER_EMAIL: 'test@example.com',
      // The window checks for updates when it starts and may send a support request: neither
      // leaves this machine (nothing listens on port 1).
      VELMOR_UPDATE_ENDPOINT: 'http://127.0.0.1:1/latest.json',
      VELMOR_SITE_URL: 'http://127.0.0.1:1',
    }
    const template = path.join(home, 'template')
    fs.mkdirSync(template)
    execFileSync('git', ['init', '-q', '-b', 'main'], { cwd: template, env, stdio: 'ignore' })
    // A commit of many new files starts git's own clean-up, detached: it outlived the command,
    // wrote packs into a repository the test was removing, and ran beside the timings
    for (const [key, value] of [['gc.auto', '0'], ['maintenance.auto', 'false']]) {
      execFileSync('git', ['config', key, value], { cwd: template, env, stdio: 'ignore' })
    }
    // The forge tools the serve host finds are fakes: nothing reaches a real forge.
    const forgeTools = path.join(home, 'forge-tools')
    fs.mkdirSync(forgeTools)
    if (fs.existsSync(fakeForgeTool)) fs.symlinkSync(fakeForgeTool, path.join(forgeTools, 'gh'))
    env.VELMOR_SERVE_FORGE_TOOLS = forgeTools
    await use({ env, template, forgeTools })
    fs.rmSync(home, { recursive: true, force: true })
  }, { scope: 'worker' }],

  host: [async ({ workspace }, use) => {
    // the desktop window's pages are its own: no serve host
    if (desktopMode) {
      await use({ address: desktopAddress, missing: missingCommands() })
      return
    }
    const server = await startServer(workspace.env)
    let address = server.address
    let front: http.Server | null = null
    if (process.env.VELMOR_E2E_PAGES) ({ server: front, address } = await pagesInFront(address, process.env.VELMOR_E2E_PAGES))
    let ended: string | null = null
    const exited = new Promise((resolve) => server.process.once('exit', (code, signal) => {
      ended = `${signal ?? `status ${code}`}\n${server.lastWords()}`
      resolve(undefined)
    }))
    // A host that dies under a test fails it with its pages' refused requests; this says why
    // (its own report of a crash is in standard error).
    await use({ address, missing: missingCommands(), ended: () => ended })
    front?.close()
    server.process.kill()
    await exited
  }, { scope: 'worker' }],

  // In the desktop window's benchmarks, the context is a fresh desktop program; Chromium never starts.
  ...(desktopMode ? {
    context: async ({ workspace }: { workspace: Workspace }, use: (context: BrowserContext) => Promise<void>, testInfo: TestInfo) => {
      const keep = (key: string) => (workspace.env[key] === undefined ? {} : { [key]: workspace.env[key]! })
      const desktop = await DesktopContext.start({ ...keep('VELMOR_UPDATE_ENDPOINT'), ...keep('VELMOR_SITE_URL') })
      try {
        await use(desktop as unknown as BrowserContext)
      } finally {
        // a failure the driver reports only as "unknown error": what the program and its
        // pages said (a web process that ended, a console error) says why
        if (testInfo.status !== testInfo.expectedStatus) {
          console.log(`--- the desktop program said, last:\n${programOutput(desktop.run).slice(-4000)}`)
        }
        await desktop.close()
      }
    },
  } : {
    context: async ({ context }: { context: BrowserContext }, use: (context: BrowserContext) => Promise<void>) => {
      await context.addInitScript(recordToasts)
      await use(context)
    },
  }),

  open: async ({ context, host }, use) => {
    await use(async (page, query = {}) => {
      const url = new URL(page, host.address)
      host.address.searchParams.forEach((v, k) => url.searchParams.set(k, v))
      for (const [k, v] of Object.entries(query)) url.searchParams.set(k, v)
      const p = await context.newPage()
      // a page opened this way never starts the guided tour
      await p.addInitScript(() => localStorage.setItem('velmor.introduced', 'true'))
      await p.goto(url.href)
      return p
    })
  },

  openMain: async ({ context, host }, use) => {
    await use(async (roots = [], options = {}) => {
      const page = await context.newPage()
      // the list is in place before the page's first script runs, and only for its first load
      await page.addInitScript(({ list, firstLaunch }) => {
        if (sessionStorage.getItem('velmor-e2e-seeded')) return
        sessionStorage.setItem('velmor-e2e-seeded', 'yes')
        localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots: list, current: list[0] ?? null }))
        if (!firstLaunch) localStorage.setItem('velmor.introduced', 'true')
      }, { list: roots, firstLaunch: options.firstLaunch ?? false })
      const url = new URL('index.html', host.address)
      host.address.searchParams.forEach((v, k) => url.searchParams.set(k, v))
      await page.goto(url.href)
      await page.locator('header').waitFor()
      // The page answers a resize in its next frame: the sidebar, laid out in percent of the
      // new width, is put back to its width in pixels, and everything to its right moves (the
      // header's tabs by some 45 px from 1280 to 1600 px). A test that measures where to press
      // after a resize measures the layout the user sees.
      // (The desktop window's page has no viewport to set.)
      if (typeof page.setViewportSize === 'function') {
        const resize = page.setViewportSize.bind(page)
        page.setViewportSize = async (size) => {
          await resize(size)
          await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))
        }
      }
      return page
    })
  },

  newRepo: async ({ workspace }, use) => {
    const repos: Repo[] = []
    await use((options) => {
      const r = new Repo(workspace.template, workspace.env, options?.inHome ? workspace.env.HOME : undefined)
      repos.push(r)
      return r
    })
    // A git run the window started may still be writing in the repository; a folder left
    // behind in the temporary area is no failure of the test.
    for (const r of repos) {
      try {
        fs.rmSync(r.dir, { recursive: true, force: true, maxRetries: 25, retryDelay: 200 })
      } catch (error) {
        console.warn(`left ${r.dir} behind: ${String(error)}`)
      }
    }
  },

  gh: async ({ workspace }, use) => {
    await use(new FakeGh(workspace.forgeTools))
  },

  checkPageErrors: [true, { option: true }],

  // Set up for every test, before its first page opens; looked at after the test, while its
  // pages are open and its repositories still there (set up after them, it is torn down first):
  // a window left on a folder the test removed fairly fails to read it.
  pageErrors: [async ({ context, checkPageErrors, newRepo, host }, use) => {
    const errors = new PageErrors()
    if (checkPageErrors) errors.watch(context)
    await use(errors)
    expect(host.ended?.() ?? null, 'velmor-cli serve ended during the test').toBeNull()
    if (checkPageErrors) expect(errors.unexpected(), 'errors the pages reported').toEqual([])
  }, { auto: true }],

  needs: async ({ host }, use) => {
    await use((...commands) => {
      const lacking = commands.filter((c) => host.missing.has(c))
      if (lacking.length > 0) throw new Error(`the backend lacks ${lacking.join(', ')}`)
    })
  },
})
