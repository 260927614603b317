// The real window under an X server without a compositor (the virtual display is one), with
// input as X delivers it: a tap of Alt alone leaves Commit & Push as it was, and the menu bar's
// menus and the page's `title` tooltips are drawn, not left as black boxes; a reload draws the
// tab strip where the answers that arrive after it leave it.
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { Repo, startDesktop, stopDesktop, until } from './harness.mjs'
import { noErrorsReported } from './errors.mjs'
import { fill, inPage, openRepositories } from './page.mjs'
import { barRect, clickAt, keyDown, keys, keyUp, pointAt, popups, screenshot, textOnBackground, titleCentres } from './screen.mjs'

let run
let repo
// Every git run of the program waits while this file exists: a load's answers held back, then
// let through together when the test removes it.
const held = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-held-git-'))
const gate = path.join(held, 'closed')
before(async () => {
  const git = spawnSync('sh', ['-c', 'command -v git'], { encoding: 'utf8' }).stdout.trim()
  fs.writeFileSync(path.join(held, 'git'), `#!/bin/sh\nwhile [ -e '${gate}' ]; do sleep 0.05; done\nexec '${git}' "$@"\n`, { mode: 0o755 })
  run = await startDesktop({ env: { PATH: `${held}:${process.env.PATH}` } })
  repo = new Repo(run.env, `${run.home}/window`)
  repo.write('a.txt', 'one\n')
  repo.commitAll('first')
  repo.write('a.txt', 'two\n')
  await openRepositories(run.browser, [repo.dir])
})
after(async () => {
  if (run) await stopDesktop(run)
  fs.rmSync(held, { recursive: true, force: true })
})

const commitButton = (browser) => inPage(browser, () =>
  [...document.querySelectorAll('[data-commit-box] button')].map((b) => b.textContent.trim()).find((t) => /^(Commit|Amend)/.test(t)) ?? null)

test('pressing and releasing Alt alone leaves the commit button pushing', async () => {
  const { browser } = run
  await until('a.txt staged', () => repo.git('diff', '--cached', '--name-only').trim() === 'a.txt')
  await fill(browser, 'Summary', 'Tapped')
  await until('Commit & Push', async () => (await commitButton(browser)) === 'Commit & Push')
  // held, the button commits only; released, it pushes again
  keyDown(run, 'alt')
  await until('Commit while Alt is held', async () => (await commitButton(browser)) === 'Commit')
  keyUp(run, 'alt')
  await until('Commit & Push once Alt is up', async () => (await commitButton(browser)) === 'Commit & Push')
})

// Drawn: readable text on a background that is not the black of an unpainted window.
function assertDrawn(shot, box, what) {
  assert.ok(box.width > 20 && box.height > 10, `${what} is a box (${JSON.stringify(box)})`)
  let black = 0
  for (let y = box.top; y < box.top + box.height; y++)
    for (let x = box.left; x < box.left + box.width; x++) if (shot.at(x, y).every((c) => c < 8)) black++
  const share = black / (box.width * box.height)
  assert.ok(share < 0.5, `${what}: ${Math.round(share * 100)} % of it is black`)
  const colours = textOnBackground(shot, box)
  assert.ok(colours.ratio >= 3, `${what}: text ${colours.text} on ${colours.background} is ${colours.ratio.toFixed(2)} : 1`)
}

// The popup that `act` brings up, once it is drawn and settled: two screenshots that agree.
async function popupOf(what, act) {
  const before = new Set(popups(run).map((p) => p.id))
  act()
  const box = await until(what, () => popups(run).find((p) => !before.has(p.id)))
  let last = null
  const shot = await until(`${what} settled`, () => {
    const now = screenshot(run)
    const same = last && [...Array(box.height).keys()].every((dy) =>
      [...Array(box.width).keys()].every((dx) => now.at(box.left + dx, box.top + dy).join() === last.at(box.left + dx, box.top + dy).join()))
    last = now
    return same && now
  })
  return { box, shot }
}

test('a menu of the menu bar is drawn', async () => {
  const { browser } = run
  const bar = await barRect(browser)
  const shot = screenshot(run)
  const titles = titleCentres(shot, bar, textOnBackground(shot, bar))
  const menu = await popupOf('the File menu', () => clickAt(run, titles[1].x, titles[1].y))
  assertDrawn(menu.shot, menu.box, 'the File menu')
  keys(run, 'Escape')
  await until('the menu closed', () => !popups(run).some((p) => p.id === menu.box.id))
})

// A title tooltip is GTK's own popup window, which the theme paints translucent for a compositor.
test('a title tooltip of the page is drawn', async () => {
  const { browser } = run
  // the file list's group title carries the branch's whole name as its title
  const place = await inPage(browser, () => {
    const e = document.querySelector('[data-group] span[title]')
    if (!e) return null
    const r = e.getBoundingClientRect()
    return { x: r.left + Math.min(r.width, 40) / 2, y: r.top + r.height / 2, chromeTop: window.outerHeight - window.innerHeight }
  })
  assert.ok(place, 'a titled element in the page')
  const window = await browser.getWindowRect()
  const tooltip = await popupOf('the tooltip', () =>
    pointAt(run, Math.round(window.x + place.x), Math.round(window.y + place.chromeTop + place.y)))
  assertDrawn(tooltip.shot, tooltip.box, 'the tooltip')
})

// Where a user aims: the tabs, the title, the header, the Changes column and its summary, the
// sidebar's rows.
function positions() {
  const at = {}
  const left = (key, e) => { if (e) at[key] = Math.round(e.getBoundingClientRect().left) }
  for (const tab of document.querySelectorAll('[role="tab"][data-tab]')) left(`tab ${tab.dataset.tab}`, tab)
  left('title', document.querySelector('[data-repository-title]'))
  left('header', document.querySelector('header'))
  left('file list', document.querySelector('[data-tour="changes"]'))
  left('sidebar row', document.querySelector('[data-repository-row]'))
  const top = (key, e) => { if (e) at[key] = Math.round(e.getBoundingClientRect().top) }
  top('summary top', document.querySelector('[aria-label="Summary"]'))
  top('sidebar row top', document.querySelector('[data-repository-row]'))
  return at
}

test('a reload draws the tab strip where the answers that come after it leave it', async () => {
  const { browser } = run
  repo.git('branch', 'side')
  const settled = () => until('the header filled in', () => inPage(browser, () =>
    document.querySelector('[data-branch]')?.textContent === 'main' && !!document.querySelector('[data-push]') &&
    /Branches\s*2/.test(document.querySelector('[data-tab="branches"]')?.textContent ?? '')))
  await browser.refresh()
  await settled()
  fs.writeFileSync(gate, '')
  try {
    await browser.refresh()
    await until('the tab strip', () => inPage(browser, () => document.querySelectorAll('[role="tab"][data-tab]').length >= 4))
    const first = await inPage(browser, positions)
    assert.notEqual(await inPage(browser, () => document.querySelector('[data-branch]')?.textContent ?? ''), 'main', 'the snapshot is held back')
    fs.rmSync(gate)
    await settled()
    assert.deepEqual(await inPage(browser, positions), first)
  } finally {
    fs.rmSync(gate, { force: true })
  }
})

test('no window reported an error on its console', () => noErrorsReported(run))
