// Shared pieces of the browser tests: the served backend, Chromium, temporary repositories.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process'
import fs from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { fileURLToPath } from 'node:url'
import { chromium, type BrowserContext, type Page } from 'playwright-core'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..')
// run.mjs runs the compiled copy from a temporary folder; find the project from the environment
const project = process.env.VELMOR_ROOT ?? root

export interface TestContext {
  context: BrowserContext
  /** Opens a page of the served interface: "index.html" or "merge.html" with query keys. */
  open(page: string, query?: Record<string, string>): Promise<Page>
  /** A fresh repository on branch main with a private HOME; removed after the test. */
  repo(): Repo
}

type TestBody = (t: TestContext) => Promise<void>
const tests: { name: string; body: TestBody; needs: string[] }[] = []

/** Registers a test; `needs` names backend commands it cannot run without. */
export function test(name: string, body: TestBody, needs: string[] = []): void {
  tests.push({ name, body, needs })
}

export function assert(condition: unknown, message: string): asserts condition {
  if (!condition) throw new Error(message)
}

export function equal<T>(actual: T, expected: T, what: string): void {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`)
  }
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-home-'))
const gitEnv = {
  ...process.env,
  HOME: home,
  GIT_CONFIG_NOSYSTEM: '1',
  GIT_AUTHOR_NAME: 'Test', GIT_AUTHOR_EMAIL: 'test@example.com',
  GIT_COMMITTER_NAME: 'Test', GIT_COMMITTER_EMAIL: 'test@example.com',
}

export class Repo {
  readonly dir: string
  constructor() {
    this.dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-repo-')))
    this.git('init', '-q', '-b', 'main')
  }
  git(...args: string[]): string {
    return execFileSync('git', args, { cwd: this.dir, env: gitEnv, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] })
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

let server: ChildProcess | null = null
let address: URL | null = null
let available: Set<string> | null = null

function cliPath(): string {
  return process.env.VELMOR_CLI ?? path.join(project, 'build', 'velmor-cli')
}

async function startServer(): Promise<URL> {
  server = spawn(cliPath(), ['serve'], { env: gitEnv, stdio: ['ignore', 'pipe', 'inherit'] })
  const lines = readline.createInterface({ input: server.stdout! })
  const first = await new Promise<string>((resolve, reject) => {
    lines.once('line', resolve)
    server!.once('exit', (code) => reject(new Error(`velmor-cli serve exited ${code} before it printed its address`)))
  })
  lines.on('line', () => {})
  const match = first.match(/https?:\/\/\S+/)
  if (!match) throw new Error(`no address in the first line of velmor-cli serve: ${first}`)
  return new URL(match[0])
}

function missingCommands(): Set<string> {
  try {
    const text = execFileSync(cliPath(), ['list', '--missing'], { encoding: 'utf8' })
    return new Set(text.split("\n").map((line) => line.split("\t")[1] ?? line.trim()).filter((w) => /^[a-z_0-9]+$/.test(w)))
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
function pagesInFront(backend: URL, dist: string): Promise<URL> {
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
  return new Promise((resolve) => front.listen(0, '127.0.0.1', () => {
    const port = (front.address() as { port: number }).port
    const url = new URL(`http://127.0.0.1:${port}/`)
    backend.searchParams.forEach((v, k) => url.searchParams.set(k, v))
    front.unref()
    resolve(url)
  }))
}

export async function runAll(filter: string): Promise<{ passed: number; failed: number }> {
  let passed = 0
  let failed = 0
  const chosen = tests.filter((t) => t.name.includes(filter))
  if (chosen.length === 0) return { passed, failed }
  address = await startServer()
  if (process.env.VELMOR_E2E_PAGES) address = await pagesInFront(address, process.env.VELMOR_E2E_PAGES)
  const missing = missingCommands()
  available = new Set()
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-chromium-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
    viewport: { width: 1280, height: 820 },
  })
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: address.origin })
  try {
    for (const t of chosen) {
      const lacking = t.needs.filter((n) => missing.has(n))
      const repos: Repo[] = []
      const started = Date.now()
      const ctx: TestContext = {
        context,
        async open(page, query = {}) {
          const url = new URL(page, address!)
          address!.searchParams.forEach((v, k) => url.searchParams.set(k, v))
          for (const [k, v] of Object.entries(query)) url.searchParams.set(k, v)
          const p = await context.newPage()
          await p.goto(url.href)
          return p
        },
        repo() {
          const r = new Repo()
          repos.push(r)
          return r
        },
      }
      try {
        if (lacking.length > 0) throw new Error(`the backend lacks ${lacking.join(', ')}`)
        await t.body(ctx)
        passed++
        console.log(`ok   ${t.name} (${Date.now() - started} ms)`)
      } catch (error) {
        failed++
        console.log(`FAIL ${t.name}\n     ${error instanceof Error ? error.stack ?? error.message : String(error)}`)
      } finally {
        for (const p of context.pages()) await p.close().catch(() => {})
        for (const r of repos) fs.rmSync(r.dir, { recursive: true, force: true })
      }
    }
  } finally {
    await context.close().catch(() => {})
    server?.kill()
    fs.rmSync(profile, { recursive: true, force: true })
    fs.rmSync(home, { recursive: true, force: true })
  }
  return { passed, failed }
}
