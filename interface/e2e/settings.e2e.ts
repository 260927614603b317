// Settings, About, Report a Problem, updates and the guided tour against the serve host. The
// support site and the update server are loopback servers of this file; updates are signed
// with a key pair made here and install into a temporary folder, never over the real program.
import crypto from 'node:crypto'
import fs from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import type { Page } from '@playwright/test'
import { appVersion, expect, palette, test as base, type Repo } from './fixtures'
import { longBranch, longNamed, sizes } from './longNames'

interface Servers {
  base: string
  publicConfig: string
  supportBodies: string[]
  installTarget: string
  newProgram: Buffer
}

/** The base64 text of a minisign file, the form the updater's configuration and manifest carry. */
const b64 = (data: Buffer | string) => Buffer.from(data).toString('base64')

function minisignPair(): { publicConfig: string; sign(data: Buffer): string } {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519')
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x as string, 'base64url')
  const keyId = crypto.randomBytes(8)
  const keyLine = b64(Buffer.concat([Buffer.from('Ed'), keyId, raw]))
  return {
    publicConfig: b64(`untrusted comment: test key\n${keyLine}\n`),
    sign(data: Buffer): string {
      const digest = crypto.createHash('blake2b512').update(data).digest()
      const signature = crypto.sign(null, digest, privateKey)
      const trusted = 'timestamp:1\tfile:velmor'
      const global = crypto.sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey)
      return b64(`untrusted comment: signature from test key\n${b64(Buffer.concat([Buffer.from('ED'), keyId, signature]))}\ntrusted comment: ${trusted}\n${b64(global)}\n`)
    },
  }
}

const test = base.extend<object, { servers: Servers }>({
  servers: [async ({}, use) => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-update-'))
    const installTarget = path.join(folder, 'velmor')
    fs.writeFileSync(installTarget, '#!/bin/sh\necho old\n', { mode: 0o755 })
    const newProgram = Buffer.alloc(3_000_000, 'n')
    const pair = minisignPair()
    const supportBodies: string[] = []
    let address = ''
    const server = http.createServer((request, response) => {
      let body = ''
      request.on('data', (chunk) => { body += chunk })
      request.on('end', () => {
        if (request.url === '/api/support') {
          supportBodies.push(body)
          response.writeHead(200, { 'content-type': 'application/json' }).end('{"filed":true}')
        } else if (request.url === '/latest.json') {
          response.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify({
            version: '9.0.0', notes: 'Faster merges.\nFewer surprises.', pub_date: '2026-01-02T03:04:05Z',
            platforms: { 'linux-x86_64': { url: `${address}/velmor`, signature: pair.sign(newProgram) } },
          }))
        } else if (request.url === '/velmor') {
          response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': newProgram.length })
          // in pieces, so the window sees the progress move
          let at = 0
          const next = () => {
            if (at >= newProgram.length) return response.end()
            response.write(newProgram.subarray(at, at + 500_000))
            at += 500_000
            setTimeout(next, 100)
          }
          next()
        } else {
          response.writeHead(404).end()
        }
      })
    })
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
    address = `http://127.0.0.1:${(server.address() as { port: number }).port}`
    await use({ base: address, supportBodies, installTarget, newProgram, publicConfig: pair.publicConfig })
    server.close()
    fs.rmSync(folder, { recursive: true, force: true })
  }, { scope: 'worker' }],
  // The serve host starts from the workspace's environment: it must know the servers first.
  workspace: [async ({ workspace, servers }, use) => {
    workspace.env.VELMOR_SITE_URL = servers.base
    workspace.env.VELMOR_UPDATE_ENDPOINT = `${servers.base}/latest.json`
    workspace.env.VELMOR_UPDATE_PUBKEY = servers.publicConfig
    workspace.env.VELMOR_UPDATE_TARGET = servers.installTarget
    await use(workspace)
  }, { scope: 'worker' }],
})

async function fromPalette(page: Page, query: string, label: RegExp): Promise<void> {
  const box = await palette(page)
  await box.fill(query)
  await page.getByRole('option', { name: label }).first().click()
}

async function backend(page: Page, cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return page.evaluate(async ({ cmd, args }) => {
    const token = new URLSearchParams(location.search).get('token') ?? ''
    const response = await fetch('/__velmor/invoke', {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-velmor-token': token },
      body: JSON.stringify({ page: 'e2e', window: 'main', cmd, args }),
    })
    return ((await response.json()) as { value: unknown }).value
  }, { cmd, args })
}

function committed(newRepo: () => Repo): Repo {
  const repo = newRepo()
  repo.write('README.md', 'hello\n')
  repo.commitAll('first')
  return repo
}

test('settings change the theme and the editor font in every window, rebind a shortcut, and ask before a reset', async ({ openMain, newRepo, needs }) => {
  needs('monospace_fonts', 'set_menu_shortcuts', 'menu_actions')
  const repo = committed(newRepo)
  const page = await openMain([repo.dir])
  const other = await openMain([repo.dir])
  await page.getByRole('button', { name: 'Settings' }).click()
  const settings = page.getByTestId('settings')
  await settings.locator('[data-group="appearance"]').click()
  await settings.getByRole('radio', { name: 'Dark' }).click()
  await expect(page.locator('html')).toHaveClass(/dark/)
  await expect(other.locator('html')).toHaveClass(/dark/)

  const fonts = (await backend(page, 'monospace_fonts')) as string[]
  expect(fonts.length, 'monospaced fonts on this machine').toBeGreaterThan(0)
  await settings.getByTestId('editor-font').locator('input').click()
  await page.getByRole('option', { name: fonts[0], exact: true }).first().click()
  const family = (p: Page) => p.evaluate(() => document.documentElement.style.getPropertyValue('--editor-font-family'))
  await expect.poll(() => family(page)).toContain(`"${fonts[0]}"`)
  await expect.poll(() => family(other)).toContain(`"${fonts[0]}"`)

  await settings.locator('[data-group="shortcuts"]').click()
  const row = settings.locator('[data-shortcut-row="fetch"]')
  await row.getByRole('button').last().click()
  await expect(row).toContainText('press a key')
  await page.keyboard.press('Control+Alt+J')
  await expect(row).not.toContainText('press a key')
  await expect.poll(async () => ((await backend(page, 'menu_actions')) as { id: string; shortcut: string | null }[])
    .find((a) => a.id === 'fetch')?.shortcut).toBe('CmdOrCtrl+Alt+J')

  await page.keyboard.press('Escape')
  await page.getByRole('button', { name: 'Settings' }).click()
  await settings.getByRole('tab', { name: 'Repo Settings' }).click()
  await settings.locator('[data-group="branches"]').click()
  const prefixes = settings.getByRole('switch').first()
  await prefixes.uncheck()
  await settings.getByRole('button', { name: 'Reset This Repository' }).click()
  const ask = page.getByRole('alertdialog')
  await expect(ask).toContainText('Branch prefixes, the default branch')
  await ask.getByRole('button', { name: 'Keep Them' }).click()
  await expect(prefixes).not.toBeChecked()
  await settings.getByRole('button', { name: 'Reset This Repository' }).click()
  await page.getByRole('alertdialog').getByRole('button', { name: 'Reset' }).click()
  await expect(prefixes).toBeChecked()
})

test('About shows the version, and a support request shows its details before it is sent', async ({ openMain, newRepo, servers, needs }) => {
  needs('app_version', 'support_details', 'send_support_request')
  const page = await openMain([committed(newRepo).dir])
  await fromPalette(page, 'version', /About/)
  await expect(page.getByRole('dialog')).toContainText(`Version ${appVersion}`)
  await page.keyboard.press('Escape')

  await page.getByRole('button', { name: 'Report a Problem' }).click()
  const dialog = page.getByRole('dialog', { name: 'Report a Problem' })
  await dialog.getByRole('button', { name: /Show what is attached \(4\)/ }).click()
  const details = dialog.getByTestId('support-details')
  await expect(details).toContainText('Velmor')
  await expect(details).toContainText(appVersion)
  await expect(details).toContainText('git version')
  await dialog.locator('textarea').fill('The diff of a renamed file is empty.')
  await dialog.locator('input[type="email"]').fill(' me@example.com ')
  await dialog.getByRole('button', { name: 'Send' }).click()
  await expect(dialog).toContainText('It is with me, and I read all of these.')
  const sent = JSON.parse(servers.supportBodies.at(-1)!) as { diagnostics: Record<string, string>; from: string; message: string }
  expect(sent.from).toBe('me@example.com')
  expect(sent.message).toBe('The diff of a renamed file is empty.')
  expect(sent.diagnostics.Velmor).toBe(appVersion)
})

test('an update shows its progress and asks before restarting over a merge window with choices', async ({ openMain, newRepo, servers, context, needs }) => {
  needs('merge_view', 'resolve_merge')
  const repo = newRepo()
  repo.write('a.txt', 'one\ntwo\nthree\n')
  repo.commitAll('base')
  repo.git('checkout', '-q', '-b', 'other')
  repo.write('a.txt', 'one\nTHEIRS\nthree\n')
  repo.commitAll('theirs')
  repo.git('checkout', '-q', 'main')
  repo.write('a.txt', 'one\nOURS\nthree\n')
  repo.commitAll('ours')
  repo.gitAllowingFailure('merge', '--no-edit', 'other')

  const main = await openMain([repo.dir])
  const row = main.locator('[data-changed-file][data-path="a.txt"]')
  await row.waitFor({ timeout: 15000 })
  const [merge] = await Promise.all([context.waitForEvent('page'), row.click()])
  await merge.locator('[aria-label="Take ours"][data-conflict="0"]').click()
  await merge.waitForFunction(() => document.querySelector('[data-testid="resolved-count"]')?.textContent?.includes('1 of 1'))

  await fromPalette(main, 'update', /Check for Updates/)
  const dialog = main.getByRole('dialog', { name: 'Version 9.0.0 is available' })
  await expect(dialog).toContainText('Fewer surprises.')
  await dialog.getByRole('button', { name: 'Install and Restart' }).click()
  await expect(dialog.getByTestId('update-progress')).toContainText(/of 3\.0 MB/)
  // The merge window is asked to close and asks in turn: its choices are not saved.
  await expect(merge.getByRole('alertdialog')).toContainText('Close without saving your choices?')
  await expect(dialog.getByTestId('update-waiting')).toBeVisible()
  expect(fs.readFileSync(servers.installTarget).equals(servers.newProgram), 'the verified program is in place').toBe(true)
  await merge.getByRole('alertdialog').getByRole('button', { name: 'Keep Them' }).click()
  await expect(merge.getByTestId('resolved-count')).toContainText('1 of 1')
  // Closing the merge window lets the restart go ahead.
  const restarted = main.waitForRequest((request) => request.url().includes('/__velmor/invoke') &&
    (request.postDataJSON() as { cmd?: string }).cmd === 'plugin:process|restart')
  await merge.getByRole('button', { name: 'Save & Stage' }).click()
  await restarted
})

test('the tour runs on first launch over the sample workspace and gives the real list back', async ({ openMain, newRepo }) => {
  const repo = committed(newRepo)
  const page = await openMain([repo.dir], { firstLaunch: true })
  const card = page.locator('[data-tour-step]')
  await expect(card).toHaveAttribute('data-tour-step', 'what')
  await expect(card).toContainText('Velmor is a git client')
  const sidebar = page.locator('[data-tour="repositories"]')
  await expect(sidebar).toContainText('engine')
  await expect(sidebar).not.toContainText(path.basename(repo.dir))
  await page.keyboard.press('ArrowRight')
  await expect(card).toHaveAttribute('data-tour-step', 'repositories')
  for (let i = 0; i < 5; i++) await page.keyboard.press('Enter')
  await expect(card).toHaveAttribute('data-tour-step', 'changes')
  await expect(page.locator('[data-changed-file][data-path="src/retry.ts"]')).toBeVisible()
  await page.keyboard.press('ArrowLeft')
  await expect(card).toHaveAttribute('data-tour-step', 'tabs')
  await page.keyboard.press('Escape')
  await expect(card).toHaveCount(0)
  await expect(page.locator('[data-tour="repositories"]')).toContainText(path.basename(repo.dir))
  await expect(page.locator('[data-tour="repositories"]')).not.toContainText('engine')
  const stored = await page.evaluate(() => [localStorage.getItem('velmor.introduced'), localStorage.getItem('kelvrin.repositories')])
  expect(stored[0]).toBe('true')
  expect(JSON.parse(stored[1]!)).toEqual({ roots: [repo.dir], current: repo.dir })
  // A reload is no first launch any more.
  await page.reload()
  await page.locator('header').waitFor()
  await expect(page.locator('[data-tour-step]')).toHaveCount(0)
})

for (const [size, finish] of sizes.flatMap((s) => (['skipped', 'finished'] as const).map((f) => [s, f] as const))) {
  test(`at ${size.width} × ${size.height} the tour ${finish} leaves the user's state as it found it`, async ({ openMain, newRepo }) => {
    const { dir } = longNamed(newRepo)
    const page = await openMain([], { firstLaunch: true })
    await page.setViewportSize(size)
    const card = page.locator('[data-tour-step]')
    await expect(card).toHaveAttribute('data-tour-step', 'what')
    if (finish === 'skipped') {
      await page.keyboard.press('Escape')
    } else {
      // every step, the last one's Done included
      for (let i = 0; i < 11; i++) await page.keyboard.press('Enter')
    }
    await expect(card).toHaveCount(0)
    // nothing of the sample stays: the sidebar open on its empty state, no forge remembered
    // for the sample's host, no tab it showed last
    const sidebar = page.locator('[data-tour="repositories"]')
    await expect(sidebar).toContainText('No repositories')
    await expect(page.getByRole('button', { name: 'Add Repository' }).first()).toBeVisible()
    // a width below the pane's least is corrected a frame after the layout that made it (the
    // viewport's resize, the sample's list given back): read it once that frame has run
    await expect.poll(async () => (await sidebar.boundingBox())!.width, `${finish}: the sidebar is open`).toBeGreaterThanOrEqual(149.5)
    // before the tour the window had stored only its (empty) list of repositories; whether the
    // inbox row had room at the last start is the window's own, as its layout is, not the tour's
    const ownKeys = ['velmor.introduced', 'velmor.inboxOffered']
    await expect.poll(() => page.evaluate((own) => Object.fromEntries(Object.entries(localStorage)
      .filter(([k]) => !own.includes(k) && !k.includes('kelvrin.layout.'))), ownKeys), `${finish}: what is stored`)
      .toEqual({ 'kelvrin.repositories': JSON.stringify({ roots: [], current: null }) })
    const stored = await page.evaluate(() => Object.entries(localStorage))
    const sidebarLayout = stored.find(([k]) => k.endsWith('kelvrin.layout.window'))?.[1] ?? '{}'
    for (const entry of Object.values(JSON.parse(sidebarLayout) as Record<string, { layout: number[] }>)) {
      expect(entry.layout[0], `${finish}: the sidebar is not stored folded`).toBeGreaterThan(0)
    }

    // the first repository added opens on the Changes tab
    await page.keyboard.press('Control+O')
    const add = page.getByRole('dialog', { name: 'Add a Repository' })
    await add.getByLabel('Folder').fill(dir)
    await add.getByLabel('Folder').press('Enter')
    await expect(page.locator('[data-branch]')).toHaveText(longBranch, { timeout: 15000 })
    await expect(page.locator('[data-file-list]')).toBeVisible()
    await expect(page.getByText('Set Up Worktrees…')).toHaveCount(0)
  })
}
