// The Changes tab in the desktop window: two lines of a changed file staged from the diff pane,
// a commit with a co-author, pushed to a local bare remote; the index, the commit and the
// remote read back with git.
import assert from 'node:assert/strict'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { Repo, startDesktop, stopDesktop, until } from './harness.mjs'
import { noErrorsReported } from './errors.mjs'
import { click, fill, inPage, openRepositories, shows } from './page.mjs'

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

test('no window reported an error on its console', () => noErrorsReported(run))
