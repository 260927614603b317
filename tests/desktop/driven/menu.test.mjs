// The GTK menu bar around the page: its items and accelerators reach the page as `menu`
// events (Repository › Push clicked, a rebound key, a key pressed while the page is loading),
// and its text stays readable on the window's background in the dark theme remembered at
// start and after the theme is toggled while running.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { Repo, startDesktop, stopDesktop, until } from './harness.mjs'
import { noErrorsReported } from './errors.mjs'
import { inPage, openRepositories } from './page.mjs'
import { barRect, clickAt, keys, pointAt, screenshot, textOnBackground, titleCentres } from './screen.mjs'

let run
let repo
let remote
before(async () => {
  run = await startDesktop({ theme: 'dark' })
  // a clone one commit ahead of its bare origin, so a push that arrives shows on the remote
  remote = path.join(run.home, 'origin.git')
  repo = new Repo(run.env, path.join(run.home, 'menu'))
  repo.write('README.md', 'hello\n')
  repo.commitAll('first')
  repo.git('init', '-q', '--bare', remote)
  repo.git('remote', 'add', 'origin', remote)
  repo.git('push', '-q', '-u', 'origin', 'main')
  // the user chose dark: the interface keeps the choice, the program the file it paints from
  await openRepositories(run.browser, [repo.dir], { 'kelvrin.theme': 'dark' })
})
after(async () => { if (run) await stopDesktop(run) })

const remoteHead = () => repo.git('--git-dir', remote, 'rev-parse', 'main').trim()

// Records every `menu` event the page hears, beside the interface's own listener.
async function recordMenuEvents(browser) {
  await until('the interface listening for menu clicks', () => inPage(browser, () => !!document.querySelector('header')))
  await inPage(browser, async () => {
    window.__menuSeen = []
    const handler = 777001
    const receive = window.__velmor_receive
    window.__velmor_receive = (message) => {
      if (message.handler === handler) window.__menuSeen.push(message.payload)
      else receive?.(message)
    }
    await window.webkit.messageHandlers.velmor.postMessage(JSON.stringify({ cmd: 'plugin:event|listen', args: { event: 'menu', handler } }))
  })
}
const menuSeen = (browser) => inPage(browser, () => window.__menuSeen ?? [])

function readable(bar, what) {
  const colours = textOnBackground(screenshot(run), bar)
  assert.ok(colours.ratio >= 4.5, `${what}: text ${colours.text} on ${colours.background} is ${colours.ratio.toFixed(2)} : 1`)
  return colours
}

test('the menu bar is readable in the dark theme remembered at start', async () => {
  const { browser } = run
  await until('the dark theme in the page', () => inPage(browser, () => document.documentElement.classList.contains('dark')))
  const colours = readable(await barRect(browser), 'dark theme at start')
  assert.ok(colours.background.every((c) => c < 64), `a dark background, not ${colours.background}`)
})

test('Repository › Push, clicked in the menu bar, reaches the page', async () => {
  const { browser } = run
  await recordMenuEvents(browser)
  repo.write('README.md', 'hello again\n')
  repo.commitAll('second')
  const bar = await barRect(browser)
  const shot = screenshot(run)
  const titles = titleCentres(shot, bar, textOnBackground(shot, bar))
  assert.equal(titles.length, 7, 'the seven titles of the bar')
  // Velmor, File, Edit, Branch, Repository: its menu opens, and Push is its fourth item
  clickAt(run, titles[4].x, titles[4].y)
  keys(run, 'Down', 'Down', 'Down', 'Down', 'Return')
  await until('the push event', async () => (await menuSeen(browser)).includes('push'))
  assert.deepEqual(await menuSeen(browser), ['push'])
  await until('the commit on the remote', () => remoteHead() === repo.git('rev-parse', 'HEAD').trim())
})

test('a rebound key reaches the page, and toggling the theme repaints the bar', async () => {
  const { browser } = run
  await recordMenuEvents(browser)
  await inPage(browser, () => window.webkit.messageHandlers.velmor.postMessage(JSON.stringify(
    { cmd: 'set_menu_shortcuts', args: { bound: [{ id: 'toggle-theme', shortcut: 'CmdOrCtrl+Shift+Y' }] } })))
  const bar = await barRect(browser)
  pointAt(run, bar.left + 200, bar.top + 200)
  keys(run, 'ctrl+shift+y')
  await until('the toggle-theme event', async () => (await menuSeen(browser)).includes('toggle-theme'))
  await until('the light theme in the page', () => inPage(browser, () => !document.documentElement.classList.contains('dark')))
  const config = path.join(run.env.XDG_CONFIG_HOME, 'app.velmor.Velmor', 'theme')
  await until('the light theme remembered', () => fs.readFileSync(config, 'utf8') === 'light')
  const colours = await until('a light bar', () => {
    const seen = textOnBackground(screenshot(run), bar)
    return seen.background.every((c) => c > 192) && seen
  })
  assert.ok(colours.ratio >= 4.5, `light theme after the toggle: ${colours.ratio.toFixed(2)} : 1`)
})

test('a menu key pressed while the page is loading reaches it once it listens', async () => {
  const { browser } = run
  const address = await browser.getUrl()
  repo.write('README.md', 'hello, once more\n')
  repo.commitAll('third')
  // a document that listens for nothing, as the main window is before its page has started
  await browser.navigateTo('about:blank')
  const bar = await barRect(browser).catch(() => null)
  if (bar) pointAt(run, bar.left + 200, bar.top + 200)
  keys(run, 'ctrl+shift+u')
  await browser.navigateTo(address)
  await until('the held push on the remote', () => remoteHead() === repo.git('rev-parse', 'HEAD').trim())
})

test('no window reported an error on its console', () => noErrorsReported(run))
