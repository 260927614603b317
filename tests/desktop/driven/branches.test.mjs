// Branches in the desktop window: switching from the header, creating one with a prefix, and
// deleting one after confirming; each result read back with git. Then hundreds of branches and
// tags, whose lists reach the window as columns through its own scheme.
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { Repo, startDesktop, stopDesktop, until } from './harness.mjs'
import { noErrorsReported } from './errors.mjs'
import { click, find, inPage, Keys, openRepositories, press, shows } from './page.mjs'
import { keys } from './screen.mjs'

let run
before(async () => { run = await startDesktop() })
after(async () => { if (run) await stopDesktop(run) })

const headerBranch = (browser) => inPage(browser, () => document.querySelector('[data-branch]')?.textContent.trim())

test('switches from the header, creates a branch with a prefix, deletes one after confirming', async () => {
  const { browser } = run
  const repo = new Repo(run.env, path.join(run.home, 'branches'))
  repo.write('README.md', 'hello\n')
  repo.commitAll('first')
  repo.git('branch', 'old-idea')
  repo.git('switch', '-q', '-c', 'topic')

  await openRepositories(browser, [repo.dir])
  await until('on topic', async () => (await headerBranch(browser)) === 'topic')
  await click(browser, 'css', '[data-repository-title]')
  await shows(browser, 'Currently on topic.', '[role="dialog"]')
  await click(browser, 'css', '[role="dialog"] [role="combobox"]')
  const option = await until('the main option', () => inPage(browser, () =>
    [...document.querySelectorAll('[role="option"]')].find((e) => /^main/.test(e.textContent.trim())) ?? null))
  await browser.elementClick(Object.values(option)[0])
  await click(browser, 'button', 'Switch', '[role="dialog"]')
  await until('on main', async () => (await headerBranch(browser)) === 'main')
  assert.equal(repo.git('branch', '--show-current').trim(), 'main')

  await click(browser, 'tab', 'Branches')
  await click(browser, 'button', 'New Branch', '[data-testid="branches-pane"]')
  const description = await find(browser, 'css', '[data-testid="branch-description"]')
  await browser.elementSendKeys(description, 'Fix the Login Page!')
  await until('the preview', () => inPage(browser, () => document.querySelector('[data-testid="branch-preview"]')?.textContent.trim() === 'feat/fix-the-login-page'))
  await click(browser, 'button', 'Create Branch and Switch To It')
  await until('on the new branch', async () => (await headerBranch(browser)) === 'feat/fix-the-login-page')
  assert.equal(repo.git('branch', '--show-current').trim(), 'feat/fix-the-login-page')
  // the list takes the new branch in after the switch; a click while its row arrives lands on
  // whatever row has just moved under the pointer
  await until('the new branch listed', () => inPage(browser, () =>
    document.querySelector('[data-testid="branch-row-feat/fix-the-login-page"]') !== null))

  const remove = () => inPage(browser, () => [...document.querySelectorAll('[data-testid="branch-row-old-idea"] button')]
    .find((e) => /old-idea$/.test(e.getAttribute('aria-label') ?? '')) ?? null)
  await browser.elementClick(Object.values(await until('the delete button', remove))[0])
  await click(browser, 'button', 'Keep It', '[role="alertdialog"]')
  assert.equal(repo.git('branch', '--list', 'old-idea').trim(), 'old-idea', 'kept')
  await browser.elementClick(Object.values(await until('the delete button', remove))[0])
  const confirm = await until('the Delete button', () => inPage(browser, () =>
    [...document.querySelectorAll('[role="alertdialog"] button')].find((e) => /^Delete/.test(e.textContent.trim())) ?? null))
  await browser.elementClick(Object.values(confirm)[0])
  await until('old-idea gone', () => repo.git('branch', '--list', 'old-idea').trim() === '')
})

test('hundreds of branches and tags are listed, newest tag first, with only the rows in view', async () => {
  const { browser } = run
  const repo = new Repo(run.env, path.join(run.home, 'many'))
  repo.write('README.md', 'hello\n')
  repo.commitAll('first')
  // a thousand tags: an answer long enough (some 90 KB) that the scheme would deflate it unasked
  const refs = Array.from({ length: 1000 }, (_, i) => `${i < 300 ? `create refs/heads/topic-${i}\trefs/heads/main\n` : ''}create refs/tags/v${i + 1}\trefs/heads/main\n`)
  const made = spawnSync('git', ['update-ref', '--stdin'], { cwd: repo.dir, env: run.env, input: refs.join('').replaceAll('\t', ' ') })
  assert.equal(made.status, 0, String(made.stderr))

  await openRepositories(browser, [repo.dir])
  await click(browser, 'tab', 'Branches')
  await shows(browser, '301 in this repository', '[data-testid="branches-pane"]')
  const branchRows = () => inPage(browser, () => document.querySelectorAll('[data-testid^="branch-row-"]').length)
  await until('branch rows', async () => (await branchRows()) > 0)
  assert.ok((await branchRows()) < 150, 'only the rows in view')

  // the menu bar's accelerator, which only a key from the X server reaches
  keys(run, 'ctrl+t')
  const firstTag = () => inPage(browser, () => document.querySelector('[data-testid="tag-row"]')?.dataset.tag ??
    `no row; dialog: ${document.querySelector('[role="dialog"]')?.textContent?.slice(0, 200) ?? 'none'}`)
  // one commit, one date: git's own newest-first order is its version order, greatest first
  const newest = repo.git('tag', '--list', '--sort=-v:refname').split('\n')[0]
  let seen = null
  await until(`the tag ${newest} first`, async () => (seen = await firstTag()) === newest).catch((error) => {
    throw new Error(`${error.message}; the page showed ${seen}`)
  })
  const drawn = await inPage(browser, () => document.querySelector('[data-testid="tag-row"]').textContent)
  assert.ok(drawn.includes(repo.git('rev-parse', 'HEAD').slice(0, 7)), `the commit's hash in the row: ${drawn}`)
  const tagRows = await inPage(browser, () => document.querySelectorAll('[data-testid="tag-row"]').length)
  assert.ok(tagRows > 0 && tagRows < 150, `only the rows in view: ${tagRows}`)
  await press(browser, Keys.escape)
})

test('no window reported an error on its console', () => noErrorsReported(run))
