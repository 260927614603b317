// The Changes tab in the desktop window: two lines of a changed file staged from the diff pane,
// a commit with a co-author, pushed to a local bare remote; the index, the commit and the
// remote read back with git. Keys typed as the X server delivers them, while a long diff
// loads, stay in the fields they were typed into.
import assert from 'node:assert/strict'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { Repo, startDesktop, stopDesktop, until } from './harness.mjs'
import { noErrorsReported } from './errors.mjs'
import { click, fill, find, inPage, openRepositories, shows } from './page.mjs'
import { clickAt, typeText } from './screen.mjs'

let run
before(async () => { run = await startDesktop() })
after(async () => { if (run) await stopDesktop(run) })

const numbered = (count, change = {}) => Array.from({ length: count }, (_, i) => change[i + 1] ?? `line ${i + 1}`).join('\n') + '\n'
const added = (diff) => diff.match(/^\+[^+].*$/gm) ?? []
const checked = (browser, name) => inPage(browser, (label) => {
  const box = document.querySelector(`input[type="checkbox"][aria-label="${label}"]`)
  return box && (box.indeterminate ? 'mixed' : String(box.checked))
}, name)

test('stages two lines from the diff pane, commits them with a co-author and pushes', async () => {
  const { browser } = run
  const remote = path.join(run.home, 'origin.git')
  const repo = new Repo(run.env, path.join(run.home, 'lines'))
  repo.write('f.txt', numbered(40))
  repo.commitAll('first')
  repo.git('init', '-q', '--bare', remote)
  repo.git('remote', 'add', 'origin', remote)
  repo.git('push', '-q', '-u', 'origin', 'main')
  repo.write('f.txt', numbered(40, { 3: 'three', 20: 'twenty', 37: 'thirty-seven' }))

  await openRepositories(browser, [repo.dir])
  // a new change is staged by itself; unticking it leaves the index as committed
  await until('f.txt staged', async () => (await checked(browser, 'Stage f.txt')) === 'true')
  await click(browser, 'checkbox', 'Stage f.txt')
  await until('f.txt unstaged', () => repo.git('diff', '--cached', '--name-only').trim() === '')

  await click(browser, 'css', '[data-changed-file][data-path="f.txt"]')
  const lines = '[data-row-scroller][data-side="right"] .code-line[data-kind="changed"]'
  const rows = await until('three changed rows', async () => {
    const found = await inPage(browser, (selector) => [...document.querySelectorAll(selector)], lines)
    return found.length === 3 && found
  })
  const ELEMENT = Object.keys(rows[0])[0]
  await browser.elementClick(rows[0][ELEMENT])
  await browser.elementClick(rows[2][ELEMENT])
  await click(browser, 'button', 'Stage 2 lines')
  await until('two lines in the index', () => String(added(repo.git('diff', '--cached', '--unified=0'))) === '+three,+thirty-seven')
  await until('f.txt partly staged', async () => (await checked(browser, 'Stage f.txt')) === 'mixed')

  await click(browser, 'button', 'Add a co-author')
  await fill(browser, 'Co-authors', 'Ada Lovelace <ada@example.com>')
  await fill(browser, 'Summary', 'Two lines')
  await click(browser, 'button', 'Commit & Push')
  await shows(browser, 'Committed and pushed')

  assert.deepEqual(added(repo.git('show', '--format=', '--unified=0', 'HEAD')), ['+three', '+thirty-seven'], 'committed lines')
  assert.deepEqual(added(repo.git('diff', '--unified=0')), ['+twenty'], 'still in the working tree')
  assert.equal(repo.git('diff', '--cached', '--name-only').trim(), '', 'nothing left staged')
  const message = repo.git('log', '-1', '--format=%B')
  assert.match(message, /^Two lines\n/)
  assert.deepEqual(message.match(/^co-authored-by: .*$/gim), ['Co-Authored-By: Ada Lovelace <ada@example.com>'], 'trailers')
  assert.equal(repo.git('--git-dir', remote, 'rev-parse', 'main').trim(), repo.git('rev-parse', 'HEAD').trim(), 'remote main')
})

// Where an element's centre is on the screen: the page sits below the menu bar in the window.
async function onScreen(browser, kind, name) {
  const id = await find(browser, kind, name)
  const rect = await browser.getWindowRect()
  const inner = await inPage(browser, () => window.innerHeight)
  const box = await browser.getElementRect(id)
  return { x: Math.round(rect.x + box.x + box.width / 2), y: Math.round(rect.y + rect.height - inner + box.y + box.height / 2) }
}

// WebKit hands a busy page its clicks and its keys from two queues, one event of each at a
// time, so unless the window feeds them in order a click overtakes the keys typed before it and
// a key the click made before it ("Second commit" arrived as "cond commit" in Description).
test('keys typed into Summary and Description while a 100 000-line diff loads land where they were typed', async () => {
  const { browser } = run
  const repo = new Repo(run.env, path.join(run.home, 'typing'))
  repo.write('README.md', 'hello\n')
  repo.commitAll('first')
  repo.write('big.ts', numbered(100_000))
  await openRepositories(browser, [repo.dir])
  const file = await onScreen(browser, 'css', '[data-changed-file][data-path="big.ts"]')
  const summary = await onScreen(browser, 'field', 'Summary')
  const description = await onScreen(browser, 'field', 'Description')

  // a person's clicks and keys, one after another, while the new file's diff is read and drawn
  clickAt(run, file.x, file.y)
  clickAt(run, summary.x, summary.y)
  typeText(run, 'Second commit')
  clickAt(run, description.x, description.y)
  typeText(run, 'typed while the diff loads')

  await until('the new file\'s rows', () => inPage(browser, () => document.querySelectorAll('[data-row-scroller] .code-line').length > 0))
  const fields = () => inPage(browser, () => ({
    summary: document.querySelector('[aria-label="Summary"]').value,
    description: document.querySelector('[aria-label="Description"]').value,
  }))
  const wanted = { summary: 'Second commit', description: 'typed while the diff loads' }
  await until('the typed text in its fields', async () => {
    const typed = await fields()
    return typed.summary === wanted.summary && typed.description === wanted.description
  }).catch(async (error) => {
    throw new Error(`${error.message}; the fields hold ${JSON.stringify(await fields())}`)
  })
  assert.equal(repo.git('rev-list', '--count', 'HEAD').trim(), '1', 'nothing committed')
})

test('a refresh leaves a long file\'s diff as it is drawn', async () => {
  const { browser } = run
  const repo = new Repo(run.env, path.join(run.home, 'refresh'))
  repo.write('README.md', 'hello\n')
  repo.commitAll('first')
  repo.write('big.ts', numbered(100_000))
  await openRepositories(browser, [repo.dir])
  // the page counts the file diffs its answer worker hands it
  await inPage(browser, () => {
    window.__diffs = 0
    const Original = window.Worker
    window.Worker = class extends Original {
      constructor(...args) {
        super(...args)
        this.addEventListener('message', ({ data }) => { if (data?.envelope?.value?.path === 'big.ts') window.__diffs++ })
      }
    }
  })
  await click(browser, 'css', '[data-changed-file][data-path="big.ts"]')
  const firstRow = '[data-row-scroller][data-side="right"] .code-line'
  // drawn whole: rows, then their colours
  await until('the new file\'s coloured rows', () => inPage(browser, (selector) => !!document.querySelector(`${selector} [class*="tok-"]`), firstRow))
  const read = await inPage(browser, (selector) => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
    window.__changes = 0
    new MutationObserver((records) => { window.__changes += records.length })
      .observe(document.querySelector(selector).closest('[data-row-scroller]'), { subtree: true, childList: true, characterData: true })
    done(window.__diffs)
  }))), firstRow)

  // another file appears: the window refreshes and reads the selected file's diff again
  repo.write('other.txt', 'new\n')
  await until('the diff read again', () => inPage(browser, (before) => window.__diffs > before, read))
  const changes = await inPage(browser, () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(window.__changes)))))
  assert.equal(changes, 0, 'the diff pane drawn again for the same rows')
})

// The new file is staged by itself and its staged diff shown: an edit after that is staged too,
// and the pane shows it.
test('a change to a selected new file replaces its diff', async () => {
  const { browser } = run
  const firstRow = '[data-row-scroller][data-side="right"] .code-line'
  const repo = new Repo(run.env, path.join(run.home, 'replaced'))
  repo.write('README.md', 'hello\n')
  repo.commitAll('first')
  repo.write('big.ts', numbered(100_000))
  await openRepositories(browser, [repo.dir])
  await click(browser, 'css', '[data-changed-file][data-path="big.ts"]')
  await until('the new file\'s rows', () => inPage(browser, (selector) => !!document.querySelector(selector), firstRow))
  repo.write('big.ts', numbered(100_000, { 1: 'the first line, changed' }))
  await until('the changed line shown', () => inPage(browser, (selector) => document.querySelector(selector)?.textContent.includes('the first line, changed'), firstRow))
  assert.equal(repo.git('rev-parse', ':big.ts'), repo.git('hash-object', 'big.ts'), 'the edit staged')
})

test('no window reported an error on its console', () => noErrorsReported(run))
