// The Changes tab with 20 000 changed files: the list keeps only the rows in view in the page,
// and Unstage All, Stage All and Commit leave the index and the commit's tree exactly as
// git reset, git add -A and git commit leave a copy of the same repository.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import type { Page } from '@playwright/test'
import { expect, test, type Repo } from './fixtures'

// A bound for a hang, not a speed (the bench rows time Stage All, Unstage All and Commit):
// writing 20 000 files and git's objects for 12 000 of them took six minutes beside a
// second suite.
test.describe.configure({ timeout: 600_000 })

const TRACKED = 8_000

/**
 * 20 000 changes of every plain kind: committed files modified, deleted and made executable,
 * new files (names with spaces and non-ASCII letters among them) and new files in new folders.
 */
function manyChanges(repo: Repo): void {
  // the commit through fast-import (one pack, where git add would write a loose object per file)
  const tracked = (i: number) => `kept/d${Math.floor(i / 100)}/f${i}.txt`
  const stream = ['commit refs/heads/main', 'committer Test <test@example.com> 1700000000 +0000', 'data 7', 'tracked']
  for (let i = 0; i < TRACKED; i++) {
    const content = `line ${i}\n`
    stream.push(`M 100644 inline ${tracked(i)}`, `data ${content.length}`, content)
    repo.write(tracked(i), content)
  }
  repo.gitWithInput(stream.join('\n') + '\n', 'fast-import', '--quiet')
  repo.git('read-tree', 'HEAD')
  repo.git('update-index', '-q', '--refresh')
  for (let i = 0; i < TRACKED; i++) {
    const file = path.join(repo.dir, `kept/d${Math.floor(i / 100)}/f${i}.txt`)
    if (i % 4 === 0) fs.rmSync(file)
    else if (i % 4 === 1) fs.chmodSync(file, 0o755)
    else fs.appendFileSync(file, 'changed\n')
  }
  for (let i = 0; i < 12_000; i++) repo.write(i % 2 ? `new/n${Math.floor(i / 200)}/é ${i}.txt` : `added/a${i}.txt`, `new ${i}\n`)
}


async function click(page: Page, name: string): Promise<void> {
  await page.getByRole('button', { name, exact: true }).click()
  await expect(page.getByRole('button', { name, exact: true })).toHaveCount(0, { timeout: 120_000 })
}

test('20 000 changed files: few rows in the page; Unstage All, Stage All and Commit leave what git leaves', async ({ openMain, newRepo }) => {
  const repo = newRepo()
  manyChanges(repo)
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-copy-'))
  // git in the copy, with the test's own HOME and identity
  const inCopy = (...args: string[]) => repo.git('-C', copy, ...args)
  // an index of 20 000 entries is more than a run's default output limit
  const index = (dir: string) => execFileSync('git', ['ls-files', '-s', '-z'], { cwd: dir, encoding: 'utf8', maxBuffer: 1 << 30 })
  try {
    fs.cpSync(repo.dir, copy, { recursive: true })
    const page = await openMain([repo.dir])
    const rows = page.locator('[data-changed-file]')
    // new changes are staged by themselves: every row in view ticked
    await expect(page.locator('[data-staged-count]')).toHaveText('20000 staged', { timeout: 120_000 })
    expect(await rows.count(), 'file rows in the page at the top').toBeLessThan(200)
    // git's order is the list's: its last path is the last row
    const last = execFileSync('git', ['diff', '--cached', '--name-only', '-z'], { cwd: repo.dir, encoding: 'utf8', maxBuffer: 1 << 30 }).split('\0').filter(Boolean).at(-1)!
    await page.locator('[data-file-rows]').evaluate((el) => { el.scrollTop = el.scrollHeight })
    await expect(page.locator(`[data-changed-file][data-path="${last}"]`)).toBeVisible({ timeout: 10_000 })
    expect(await rows.count(), 'file rows in the page at the bottom').toBeLessThan(200)

    await click(page, 'Unstage All')
    await expect(page.locator('[data-staged-count]')).toHaveText('0 staged', { timeout: 120_000 })
    inCopy('reset', '-q')
    expect(index(repo.dir) === index(copy), 'the index after Unstage All is git reset\'s').toBe(true)

    await click(page, 'Stage All')
    await expect(page.locator('[data-staged-count]')).toHaveText('20000 staged', { timeout: 120_000 })
    inCopy('add', '-A')
    expect(index(repo.dir) === index(copy), 'the index after Stage All is git add -A\'s').toBe(true)

    await page.getByLabel('Summary').fill('Many files')
    await page.getByLabel('Summary').press('Alt+Enter')
    await expect(page.getByText('Committed, not pushed')).toBeVisible({ timeout: 120_000 })
    await expect(page.getByText('No local changes')).toBeVisible({ timeout: 120_000 })
    inCopy('commit', '-q', '-m', 'Many files')
    expect(repo.git('rev-parse', 'HEAD^{tree}'), 'the commit\'s tree').toBe(inCopy('rev-parse', 'HEAD^{tree}'))
    expect(repo.git('log', '-1', '--format=%s'), 'the commit\'s message').toBe('Many files\n')
  } finally {
    fs.rmSync(copy, { recursive: true, force: true })
  }
})
