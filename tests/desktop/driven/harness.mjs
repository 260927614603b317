// The desktop program driven as browser tests drive a page: a private X display (Xvfb), D-Bus
// session and HOME, WebKitGTK's own WebDriver server, and the program started by that server
// with its automation switch. Repositories are made by git under the same HOME; results are
// read back with git. Every wait waits for a condition, never for a time.
import { spawn, spawnSync } from 'node:child_process'
import fs from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { createRequire } from 'node:module'
import { fileURLToPath } from 'node:url'

const here = path.dirname(fileURLToPath(import.meta.url))
export const source = path.resolve(here, '../../..')
const { WebDriver } = createRequire(path.join(source, 'interface/package.json'))('webdriver')

// Long enough for a start on a loaded two-core machine; a condition that never comes fails.
const PATIENCE = 180_000

export const CONSOLE_MARK = 'driven: the console reaches the output'

export const program = process.env.VELMOR_DESKTOP ?? path.join(source, 'build/velmor')

/** Polls `probe` until it answers something truthy; fails with `what` after the patience. */
export async function until(what, probe, patience = PATIENCE) {
  const end = Date.now() + patience
  let last
  for (;;) {
    try {
      const value = await probe()
      if (value) return value
      last = value
    } catch (error) {
      last = error
    }
    if (Date.now() > end) throw new Error(`waited for ${what}; last: ${last instanceof Error ? last.message : JSON.stringify(last)}`)
    await new Promise((done) => setTimeout(done, 100))
  }
}

/** A repository made by git under the run's HOME. */
export class Repo {
  constructor(env, dir) {
    this.env = env
    this.dir = dir
    fs.mkdirSync(dir, { recursive: true })
    this.git('init', '-q', '-b', 'main')
  }
  git(...args) {
    const run = spawnSync('git', args, { cwd: this.dir, env: this.env, encoding: 'utf8' })
    if (run.status !== 0) throw new Error(`git ${args.join(' ')}: ${run.stderr}`)
    return run.stdout
  }
  gitAllowingFailure(...args) {
    return spawnSync('git', args, { cwd: this.dir, env: this.env, encoding: 'utf8' })
  }
  write(file, text) {
    fs.mkdirSync(path.dirname(path.join(this.dir, file)), { recursive: true })
    fs.writeFileSync(path.join(this.dir, file), text)
  }
  read(file) {
    return fs.readFileSync(path.join(this.dir, file), 'utf8')
  }
  commitAll(message) {
    this.git('add', '-A')
    this.git('commit', '-q', '-m', message)
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

// A process of the run, remembered so that the run ends it.
function started(run, command, args, options) {
  const child = spawn(command, args, { ...options, detached: false })
  run.children.push(child)
  child.output = ''
  for (const stream of [child.stdout, child.stderr]) stream?.on('data', (chunk) => { child.output += chunk })
  return child
}

// Xvfb picks a free display itself and writes its number to the given descriptor.
async function startDisplay(run) {
  const xvfb = started(run, 'Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] })
  let text = ''
  xvfb.stdio[3].on('data', (chunk) => { text += chunk })
  const display = await until('the virtual display', () => /^\d+\n/.test(text) && text.trim())
  return `:${display}`
}

async function startBus(run, env) {
  const bus = started(run, 'dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'pipe'] })
  return until('the session bus', () => bus.output.includes('\n') && bus.output.split('\n')[0].trim())
}

/**
 * A run of the desktop program: its HOME, display, bus and driver, and the WebDriver session
 * on its main window. `options.theme` is remembered before the start ("dark" or "light");
 * `options.env` adds to the program's environment; `options.program` replaces the program.
 */
export async function startDesktop(options = {}) {
  const run = { children: [], home: fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-desktop-')) }
  const home = run.home
  const env = {
    PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: home, GIT_CONFIG_NOSYSTEM: '1',
    XDG_CONFIG_HOME: path.join(home, '.config'), XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'), XDG_STATE_HOME: path.join(home, '.local/state'),
    XDG_RUNTIME_DIR: path.join(home, 'run'),
    // the pages' console goes to the program's output, which the driver hands on
    VELMOR_WEB_CONSOLE: '1',
    ...options.env,
  }
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 })
  fs.writeFileSync(path.join(home, '.gitconfig'), '[user]\n\tname = Desk Top\n\temail = desk@example.com\n[init]\n\tdefaultBranch = main\n')
  run.env = env
  try {
    if (options.theme) {
      const config = path.join(env.XDG_CONFIG_HOME, 'app.velmor.Velmor')
      fs.mkdirSync(config, { recursive: true })
      fs.writeFileSync(path.join(config, 'theme'), options.theme)
    }
    env.DISPLAY = await startDisplay(run)
    env.DBUS_SESSION_BUS_ADDRESS = await startBus(run, env)
    const port = await freePort()
    run.driver = started(run, 'WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] })
    await until('the WebDriver server', async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok)
    run.browser = await WebDriver.newSession({
      hostname: '127.0.0.1', port, path: '/', logLevel: 'silent', connectionRetryCount: 0, connectionRetryTimeout: 90_000,
      capabilities: { 'webkitgtk:browserOptions': { binary: options.program ?? program, args: ['--automation'] } },
    })
    // proof that the pages' console reaches the output the errors are read from
    await run.browser.executeScript(`console.info(${JSON.stringify(CONSOLE_MARK)})`, [])
  } catch (error) {
    const output = programOutput(run)
    await stopDesktop(run)
    throw new Error(`${error.message}\n--- the driver and the program said:\n${output.slice(-4000)}`)
  }
  return run
}

export async function stopDesktop(run) {
  try {
    await run.browser?.deleteSession()
  } catch {
    // the program may be gone already
  }
  for (const child of run.children.reverse()) {
    if (child.exitCode !== null || child.signalCode !== null) continue
    const gone = new Promise((done) => child.once('exit', done))
    child.kill('SIGTERM')
    await gone
  }
  fs.rmSync(run.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })
}

/** What the program and its pages printed, as the driver handed it on. */
export function programOutput(run) {
  return run.driver?.output ?? ''
}

// WebKit writes each console message on a line of the program's output: "CONSOLE <LEVEL> <text>",
// the level preceded by the message's source unless the page's console wrote it ("CONSOLE
// NETWORK ERROR …"), and the whole by the script's place when the message has one
// ("velmor://localhost/assets/index.js:3:14: CONSOLE LOG …", "user-script:2:1:9: …").
const CONSOLE_LINE = /^(?:\S*?:\d+:\d+: )?CONSOLE (?:(\S+) )?(LOG|DEBUG|INFO|WARN|ERROR) (.*)$/

/** The console messages of every page of the run so far: each one's level, text and line. */
export function consoleMessages(run) {
  return programOutput(run).split('\n').flatMap((line) => {
    const match = CONSOLE_LINE.exec(line)
    return match ? [{ level: match[2], text: match[3], line }] : []
  })
}
