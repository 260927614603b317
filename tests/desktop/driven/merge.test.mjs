// A merge stopped on a conflict, finished in the desktop program: the merge window opens as a
// window of its own, two chunks are taken with the keyboard, Save & Stage closes it, and the
// banner's Commit Merge concludes the merge. The file's bytes are git merge-file's with the
// same choices.
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { Repo, startDesktop, stopDesktop, until } from './harness.mjs'
import { noErrorsReported } from './errors.mjs'
import { Keys, click, inPage, openRepositories, press, shows } from './page.mjs'

let run
before(async () => { run = await startDesktop() })
after(async () => { if (run) await stopDesktop(run) })

const numbered = (count, change = {}) => Array.from({ length: count }, (_, i) => change[i + 1] ?? `line ${i + 1}`).join('\n') + '\n'
const ARROW_RIGHT = '\uE014'
const resolvedCount = (browser) => inPage(browser, () => document.querySelector('[data-testid="resolved-count"]')?.textContent.trim())

test('two chunks taken with the keyboard in the merge window, then Commit Merge', async () => {
  const { browser } = run
  const versions = {
    base: numbered(60),
    ours: numbered(60, { 10: 'ours 10', 50: 'ours 50' }),
    theirs: numbered(60, { 10: 'theirs 10', 50: 'theirs 50' }),
  }
  const repo = new Repo(run.env, path.join(run.home, 'merging'))
  repo.write('c.txt', versions.base)
  repo.commitAll('base')
  repo.git('checkout', '-q', '-b', 'other')
  repo.write('c.txt', versions.theirs)
  repo.commitAll('theirs')
  repo.git('checkout', '-q', 'main')
  repo.write('c.txt', versions.ours)
  repo.commitAll('ours')
  repo.gitAllowingFailure('merge', '--no-edit', 'other')
  assert.equal(repo.git('ls-files', '-u', '--', 'c.txt').trim().split('\n').length, 3, 'stopped on c.txt')

  await openRepositories(browser, [repo.dir])
  const banner = '[data-operation-banner]'
  await shows(browser, 'Merge stopped', banner)
  const main = await browser.getWindowHandle()
  await click(browser, 'css', '[data-changed-file][data-path="c.txt"]')
  const merge = await until('the merge window', async () => (await browser.getWindowHandles()).find((h) => h !== main))
  await browser.switchToWindow(merge)
  await until('both conflicts shown', async () => (await resolvedCount(browser)) === '0 of 2 resolved')

  // theirs for the conflict in focus, on to the next, theirs again
  await inPage(browser, () => document.querySelector('[data-take="ours"][data-conflict="0"]').focus())
  await press(browser, Keys.alt, ARROW_RIGHT)
  await until('one resolved', async () => (await resolvedCount(browser)) === '1 of 2 resolved')
  await press(browser, Keys.alt, Keys.down)
  await press(browser, Keys.alt, ARROW_RIGHT)
  await until('both resolved', async () => (await resolvedCount(browser)) === '2 of 2 resolved')
  await click(browser, 'button', 'Save & Stage')
  await until('the merge window closed', async () => (await browser.getWindowHandles()).length === 1)
  await browser.switchToWindow(main)

  await shows(browser, 'Everything is resolved and staged.', banner)
  await click(browser, 'button', 'Commit Merge', banner)
  await shows(browser, 'Finished the merge')
  assert.equal(repo.git('log', '-1', '--format=%P').trim().split(' ').length, 2, 'a merge commit')

  const scratch = fs.mkdtempSync(path.join(run.home, 'merge-file-'))
  for (const [name, text] of Object.entries(versions)) fs.writeFileSync(path.join(scratch, name), text)
  const oracle = spawnSync('git', ['merge-file', '-p', '--theirs', 'ours', 'base', 'theirs'], { cwd: scratch, env: run.env, encoding: 'utf8' })
  assert.equal(repo.read('c.txt'), oracle.stdout, 'the bytes git merge-file gives with the same choices')
})

test('no window reported an error on its console', () => noErrorsReported(run))
