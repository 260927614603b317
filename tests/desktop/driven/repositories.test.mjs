// Repositories in the desktop window: switching between two from the sidebar, the Changes tab,
// a file changed on disk reaching the page through the watcher and the desktop bridge, and a
// third added by typing its folder into the Add Repository dialog.
import assert from 'node:assert/strict'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { Repo, startDesktop, stopDesktop, until } from './harness.mjs'
import { noErrorsReported } from './errors.mjs'
import { Keys, click, find, inPage, openRepositories } from './page.mjs'

let run
before(async () => { run = await startDesktop() })
after(async () => { if (run) await stopDesktop(run) })

const changedFiles = (browser) => inPage(browser, () => [...document.querySelectorAll('[data-changed-file]')].map((e) => e.dataset.path))

test('switches between two repositories and sees a file changed on disk', async () => {
  const { browser } = run
  const first = new Repo(run.env, path.join(run.home, 'first'))
  first.write('one.txt', 'one\n')
  first.commitAll('first')
  first.write('one.txt', 'one, changed\n')
  const second = new Repo(run.env, path.join(run.home, 'second'))
  second.write('two.txt', 'two\n')
  second.commitAll('second')
  second.write('two.txt', 'two, changed\n')

  await openRepositories(browser, [first.dir, second.dir])
  await click(browser, 'tab', 'Changes')
  await until('first\'s change listed', async () => String(await changedFiles(browser)) === 'one.txt')

  await click(browser, 'css', `[data-repository-row][title="${second.dir}"]`)
  await until('second\'s change listed', async () => String(await changedFiles(browser)) === 'two.txt')
  const current = await inPage(browser, () => document.querySelector('[data-repository-row][aria-current="true"]')?.title)
  assert.equal(current, second.dir)

  // nothing asks the page to read the repository again: the watcher's event does
  second.write('later.txt', 'written while the window is open\n')
  await until('the new file listed', async () => String(await changedFiles(browser)) === 'later.txt,two.txt')

  await click(browser, 'css', `[data-repository-row][title="${first.dir}"]`)
  await until('back to first', async () => String(await changedFiles(browser)) === 'one.txt')
})

test('a folder typed into the Add Repository dialog is looked inside and added', async () => {
  const { browser } = run
  const third = new Repo(run.env, path.join(run.home, 'third'))
  third.write('three.txt', 'three\n')
  third.commitAll('third')
  await click(browser, 'button', 'Add Repository')
  const field = await find(browser, 'field', 'Folder', '[role="dialog"]')
  await browser.elementSendKeys(field, third.dir + Keys.enter)
  await until('the typed repository in the sidebar', () => inPage(browser, (root) =>
    document.querySelector(`[data-repository-row][aria-current="true"]`)?.title === root, third.dir))
})

test('no window reported an error on its console', () => noErrorsReported(run))
