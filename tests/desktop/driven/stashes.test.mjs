// A stash's files in the desktop window: each file's diff between the stash's base and its
// head is asked by the page and read by the answer worker from the bytes handed to it, as they
// came (a short answer) or deflated by the scheme (a long one).
import assert from 'node:assert/strict'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { Repo, startDesktop, stopDesktop, until } from './harness.mjs'
import { noErrorsReported } from './errors.mjs'
import { click, inPage, openRepositories } from './page.mjs'

let run
before(async () => { run = await startDesktop() })
after(async () => { if (run) await stopDesktop(run) })

const lines = (count, text) => Array.from({ length: count }, (_, i) => `${text} ${i + 1}\n`).join('')

test('shows each stashed file\'s diff, short and long', async () => {
  const { browser } = run
  const repo = new Repo(run.env, path.join(run.home, 'stashes'))
  // [file, before, after, a line of the stashed version]: the long one's answer is some
  // hundreds of kilobytes, which the scheme deflates
  const files = [
    ['long.txt', lines(4000, 'kept line'), lines(4000, 'rewritten line'), 'rewritten line 1'],
    ['short.txt', 'one\ntwo\n', 'one\nthree\n', 'three'],
  ]
  for (const [file, text] of files) repo.write(file, text)
  repo.commitAll('first')
  for (const [file, , text] of files) repo.write(file, text)
  repo.git('stash', 'push', '-q', '-m', 'both')

  await openRepositories(browser, [repo.dir])
  await click(browser, 'tab', 'Stashes')
  await click(browser, 'css', '[data-testid="stash-row"] [title="See what is in this stash"]')
  for (const [file, , , shown] of files) {
    const opened = await until(`${file} listed`, () => inPage(browser, (name) =>
      [...document.querySelectorAll('[data-testid="stash-contents"] button')].find((e) => e.textContent.trim() === name) ?? null, file))
    await browser.elementClick(Object.values(opened)[0])
    const drawn = await until(`${file}'s rows`, () => inPage(browser, (name, text) => {
      const pressed = document.querySelector('[data-testid="stash-contents"] button[aria-pressed="true"]')
      if (pressed?.textContent.trim() !== name) return null
      const rows = [...document.querySelectorAll('[data-testid="stash-contents"] .code-line')].map((e) => e.textContent)
      return rows.some((row) => row.includes(text)) ? rows : null
    }, file, shown))
    assert.ok(drawn.length > 0, `${file}: rows drawn`)
  }
})

test('no window reported an error on its console', () => noErrorsReported(run))
