// The shell's bridge in a real browser against `velmor-cli serve`: answers and refusals as
// plain strings, events between pages, windows as pages, and the theme painted before any
// module loads.
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import ts from 'typescript'
import type { Page } from '@playwright/test'
import { expect, test } from './fixtures'

const frameworkDir = fileURLToPath(new URL('../framework', import.meta.url))

// The page modules, compiled and joined into one module that exposes them as window.__fw,
// so a test can drive the same code the interface runs.
let bundle: string | null = null
function frameworkBundle(): string {
  if (bundle) return bundle
  const parts = ['packedAnswer', 'packedResponse', 'workerCalls', 'core', 'event', 'window', 'webviewWindow'].map((name) => {
    const source = fs.readFileSync(path.join(frameworkDir, `${name}.ts`), 'utf8')
    return ts
      .transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } })
      .outputText.replace(/^import .*$/gm, '')
      .replace(/^export \{\};?$/gm, '')
      .replace(/^export /gm, '')
  })
  bundle = `${parts.join('\n')}\nwindow.__fw = { invoke, listen, emit, emitTo, currentLabel, Window, WebviewWindow, getCurrentWindow, FrameworkEvent };`
  return bundle
}

async function withFramework(page: Page): Promise<void> {
  await page.addScriptTag({ type: 'module', content: frameworkBundle() })
  await page.waitForFunction(() => (window as unknown as { __fw?: unknown }).__fw !== undefined)
}

// Calls a command through the page modules; answers how the promise settled.
function call(page: Page, cmd: string, args: Record<string, unknown> = {}) {
  return page.evaluate(
    async ([cmd, args]) => {
      const fw = (window as unknown as { __fw: { invoke(c: string, a: unknown): Promise<unknown> } }).__fw
      try {
        return { ok: true, value: await fw.invoke(cmd as string, args) }
      } catch (error) {
        return { ok: false, type: typeof error, isError: error instanceof Error, value: String(error) }
      }
    },
    [cmd, args] as const,
  )
}

test('the main page loads, and app_version answers through the page modules', async ({ open }) => {
  const page = await open('index.html')
  await withFramework(page)
  const answer = await call(page, 'app_version')
  expect(answer.ok, `app_version answered ${JSON.stringify(answer)}`).toBe(true)
  expect(answer.value, 'the version').toMatch(/^\d+\.\d+\.\d+/)
  await page.getByRole('heading', { name: 'Velmor' }).waitFor({ timeout: 10000 })
  expect(await page.title(), 'page title').toBe('Velmor')
})

test('refused and unknown commands reject with the exact text, as a string', async ({ open }) => {
  const page = await open('index.html')
  await withFramework(page)
  const cases: [string, string][] = [
    ['plugin:process|exit', 'Command plugin:process|exit not allowed by ACL'],
    ['plugin:window|hide', 'Command plugin:window|hide not allowed by ACL'],
    ['plugin:dialog|message', 'Command plugin:dialog|message not allowed by ACL'],
    ['nope', 'Command nope not found'],
  ]
  for (const [cmd, text] of cases) {
    const answer = await call(page, cmd, { code: 0 })
    expect(answer, cmd).toEqual({ ok: false, type: 'string', isError: false, value: text })
  }
  // A window whose label the grant does not name may call no framework command.
  const other = await open('index.html')
  await other.evaluate(() => { window.name = 'settings' })
  await withFramework(other)
  expect((await call(other, 'plugin:event|listen', { event: 'x', handler: 1 })).value, 'settings window')
    .toBe('Command plugin:event|listen not allowed by ACL')
})

test('requests without the token or from another origin are refused', async ({ open, context, pageErrors }) => {
  // the page's own request below is refused on purpose, and the browser logs the refusal
  pageErrors.expect(/^Failed to load resource: the server responded with a status of 403 .*\/__velmor\/invoke/)
  const page = await open('index.html')
  const origin = new URL(page.url()).origin
  // Whatever the browser holds for this host goes along: it must not stand in for the token.
  const status = await page.evaluate(async (origin) => {
    const bare = await fetch(`${origin}/__velmor/invoke`, {
      method: 'POST', credentials: 'include', body: JSON.stringify({ cmd: 'app_version', args: {} }),
    })
    return bare.status
  }, origin)
  expect(status, 'request without the token').toBe(403)
  // Cookies are not scoped by port: the token is never one.
  expect(await context.cookies()).toEqual([])
  const foreign = await context.request.post(`${origin}/__velmor/invoke`, {
    headers: { Origin: 'http://example.com', 'x-velmor-token': new URL(page.url()).searchParams.get('token') ?? '' },
    data: { cmd: 'app_version', args: {} },
  })
  expect(foreign.status(), 'request from a foreign origin').toBe(403)
})

test('an event emitted through the backend reaches listeners by target', async ({ open }) => {
  const listener = await open('index.html')
  const sender = await open('index.html')
  await withFramework(listener)
  await withFramework(sender)
  await listener.evaluate(async () => {
    const w = window as unknown as { __fw: any; __got: unknown[] }
    w.__got = []
    await w.__fw.listen('e2e-ping', (e: { payload: unknown }) => w.__got.push(e.payload))
    await w.__fw.listen('e2e-elsewhere', (e: { payload: unknown }) => w.__got.push(e.payload), { target: 'merge-x' })
  })
  await sender.evaluate(async () => {
    const fw = (window as unknown as { __fw: any }).__fw
    await fw.emitTo('merge-nobody', 'e2e-ping', 'not for main')
    await fw.emit('e2e-ping', { n: 1 })
    await fw.emitTo('merge-x', 'e2e-elsewhere', 'to merge-x')
  })
  await listener.waitForFunction(() => (window as unknown as { __got: unknown[] }).__got.length >= 2, null, { timeout: 5000 })
  expect(await listener.evaluate(() => (window as unknown as { __got: unknown[] }).__got), 'events received').toEqual([{ n: 1 }, 'to merge-x'])
})

test('a merge window opens as a second page with its own label, and its closing reaches the main page', async ({ open, context }) => {
  const main = await open('index.html')
  await withFramework(main)
  const opened = context.waitForEvent('page', { timeout: 10000 })
  await main.evaluate(async () => {
    const w = window as unknown as { __fw: any; __destroyed: boolean; __error: unknown }
    w.__destroyed = false
    const merge = new w.__fw.WebviewWindow('merge-e2e-a-txt', { url: 'merge.html?root=%2Fnowhere&path=a.txt', width: 1280, height: 820 })
    await merge.once(w.__fw.FrameworkEvent.WINDOW_DESTROYED, () => { w.__destroyed = true })
  })
  const merge = await opened
  await merge.waitForLoadState('domcontentloaded')
  expect(merge.url(), 'merge page address').toContain('merge.html?root=%2Fnowhere&path=a.txt')
  expect(await merge.evaluate(() => window.name), 'merge page label').toBe('merge-e2e-a-txt')
  await main.waitForFunction(async () => {
    const labels = await (window as unknown as { __fw: any }).__fw.invoke('plugin:window|get_all_windows')
    return labels.includes('merge-e2e-a-txt') && labels.includes('main')
  }, null, { timeout: 10000 })

  // A second window with the same label does not open: its handle hears why.
  const refusal = await main.evaluate(async () => {
    const fw = (window as unknown as { __fw: any }).__fw
    return new Promise((resolve) => {
      const again = new fw.WebviewWindow('merge-e2e-a-txt', { url: 'merge.html' })
      void again.once(fw.FrameworkEvent.WINDOW_ERROR, (e: { payload: unknown }) => resolve(e.payload))
    })
  })
  expect(refusal, 'second window').toBe('a window with label `merge-e2e-a-txt` already exists')

  await merge.close()
  await main.waitForFunction(() => (window as unknown as { __destroyed: boolean }).__destroyed, null, { timeout: 10000 })
})

test('the stored theme paints before any module loads', async ({ open, context, pageErrors }) => {
  // the modules are refused on purpose below, and the browser logs each refused load
  pageErrors.expect(/^Failed to load resource: net::ERR_FAILED \(at .*\.(js|css)\b/)
  const first = await open('index.html')
  const address = first.url()
  const cases: { stored: string | null; system: 'light' | 'dark'; dark: boolean }[] = [
    { stored: 'dark', system: 'light', dark: true },
    { stored: 'light', system: 'dark', dark: false },
    { stored: 'system', system: 'dark', dark: true },
    { stored: null, system: 'light', dark: false },
  ]
  for (const c of cases) {
    await first.evaluate((stored) => {
      if (stored === null) localStorage.removeItem('kelvrin.theme')
      else localStorage.setItem('kelvrin.theme', stored)
    }, c.stored)
    const page = await context.newPage()
    await page.emulateMedia({ colorScheme: c.system })
    let blocked = 0
    await page.route(/\.(js|css)(\?|$)/, (route) => {
      blocked++
      return route.abort()
    })
    await page.goto(address)
    const painted = await page.evaluate(() => ({
      dark: document.documentElement.classList.contains('dark'),
      scheme: document.documentElement.style.colorScheme,
      background: getComputedStyle(document.documentElement).backgroundColor,
      mounted: (document.getElementById('app')?.childElementCount ?? 0) > 0,
    }))
    const what = `stored ${c.stored} on a ${c.system} system`
    expect(blocked, `${what}: the modules were blocked`).toBeGreaterThan(0)
    expect(painted.mounted, `${what}: the modules were blocked`).toBe(false)
    expect(painted.dark, `${what}: dark class`).toBe(c.dark)
    expect(painted.scheme, `${what}: colour scheme`).toBe(c.dark ? 'dark' : 'light')
    expect(painted.background, `${what}: background`).toBe(c.dark ? 'oklch(0.145 0 0)' : 'oklch(1 0 0)')
    await page.close()
  }
})
