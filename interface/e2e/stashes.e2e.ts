// Stashes and history edits against real repositories: a change set aside from the Stashes tab,
// inspected and popped back; two commits squashed from the History view; a cherry-pick that
// conflicts bringing up the stopped-operation banner.
import type { Page } from '@playwright/test'
import { expect, test } from './fixtures'

async function showView(page: Page, name: 'History' | 'Unpushed'): Promise<void> {
  await page.getByRole('radiogroup', { name: 'View' }).getByRole('radio', { name }).click()
}

test('stashes a change, shows its diff, and pops it back', async ({ openMain, newRepo, needs }) => {
  needs('stashes', 'create_stash', 'stash_contents', 'file_diff_between', 'apply_stash')
  const repo = newRepo()
  repo.write('notes.txt', 'first line\nsecond line\n')
  repo.commitAll('notes')
  repo.write('notes.txt', 'first line\nchanged line\n')
  const page = await openMain([repo.dir])

  // The change shows in the Changes tab first.
  await expect(page.locator('[data-file-list]').getByText('notes.txt')).toBeVisible({ timeout: 15000 })

  await page.getByRole('tab', { name: /Stashes/ }).click()
  const pane = page.getByTestId('stashes-pane')
  await expect(pane.getByText('Nothing stashed')).toBeVisible({ timeout: 15000 })
  await pane.getByPlaceholder('What this stash is, optionally').fill('halfway there')
  await pane.getByRole('button', { name: 'Stash Changes' }).click()
  await expect(page.getByText('Stashed the working copy')).toBeVisible({ timeout: 15000 })
  const rows = pane.getByTestId('stash-row')
  await expect(rows).toHaveCount(1)
  await expect(rows.first()).toContainText('halfway there')
  await expect(rows.first()).toContainText('on main')
  expect(repo.read('notes.txt').toString()).toBe('first line\nsecond line\n')

  // Every refresh of the window closes whatever stash is open, and the watcher may bring a late
  // one after stashing, so open it again until its whole diff has been seen.
  const contents = page.getByTestId('stash-contents')
  await expect(async () => {
    if (await contents.getByText('Nothing opened').isVisible()) {
      await rows.first().getByTitle('See what is in this stash').click()
    }
    await expect(contents.getByText('1 file')).toBeVisible({ timeout: 2000 })
    await expect(contents.getByText('changed line')).toBeVisible({ timeout: 5000 })
    await expect(contents.getByText('second line')).toBeVisible({ timeout: 2000 })
  }).toPass({ timeout: 30000 })

  await rows.first().getByRole('button', { name: 'Pop' }).click()
  await expect(page.getByText('Stash applied and removed')).toBeVisible({ timeout: 15000 })
  await expect(pane.getByText('Nothing stashed')).toBeVisible({ timeout: 15000 })
  expect(repo.read('notes.txt').toString()).toBe('first line\nchanged line\n')
  expect(repo.git('stash', 'list')).toBe('')
})

test('squashes two commits picked in the History view', async ({ openMain, newRepo, needs }) => {
  needs('commit_history', 'squash_commits')
  const repo = newRepo()
  for (const n of [1, 2, 3]) {
    repo.write(`f${n}.txt`, `${n}\n`)
    repo.commitAll(`step ${n}`)
  }
  const page = await openMain([repo.dir])
  await showView(page, 'History')
  const rows = page.getByTestId('history-row')
  await expect(rows).toHaveCount(3, { timeout: 15000 })

  await rows.filter({ hasText: 'step 3' }).click({ modifiers: ['Control'] })
  await rows.filter({ hasText: 'step 2' }).click({ modifiers: ['Control'] })
  await expect(page.getByText('2 picked')).toBeVisible()
  await page.getByRole('button', { name: 'Squash into one' }).click()
  await expect(page.getByText('Squashed 2 commits into one')).toBeVisible({ timeout: 20000 })
  await expect(rows).toHaveCount(2, { timeout: 15000 })
  expect(repo.git('log', '--format=%s')).toBe('step 2\nstep 1\n')
  expect(repo.git('log', '-1', '--format=%B')).toBe('step 2\n\nstep 3\n\n')
})

test('a cherry-pick that conflicts shows the banner', async ({ openMain, newRepo, needs }) => {
  needs('commit_history', 'changed_files_in_commit', 'cherry_pick')
  const repo = newRepo()
  for (const n of [1, 2, 3]) {
    repo.write('f.txt', `${n}\n`)
    repo.commitAll(`set ${n}`)
  }
  const page = await openMain([repo.dir])
  await showView(page, 'History')
  const rows = page.getByTestId('history-row')
  await expect(rows).toHaveCount(3, { timeout: 15000 })

  // "set 2" again on top of "set 3": its change from 1 to 2 no longer fits.
  await rows.filter({ hasText: 'set 2' }).click()
  await expect(page.getByTestId('commit-subject')).toHaveText('set 2', { timeout: 15000 })
  await page.getByRole('button', { name: 'Commit actions' }).click()
  await page.getByRole('menuitem', { name: 'Cherry-pick onto this branch' }).click()
  await expect(page.getByText('Cherry-pick stopped for conflicts — resolve them and continue')).toBeVisible({ timeout: 20000 })
  const banner = page.locator('[data-operation-banner]')
  await expect(banner).toBeVisible({ timeout: 15000 })
  await expect(banner).toContainText('Cherry-pick stopped')
  await expect(banner).toContainText('f.txt still has conflicts.')
})

test('"Switch to it" on a viewed branch opens the switch dialog with that branch chosen', async ({ openMain, newRepo, needs }) => {
  needs('branch_listing', 'commit_history', 'branch_choices')
  const repo = newRepo()
  repo.write('a.txt', 'a\n')
  repo.commitAll('on main')
  repo.git('branch', 'feature')
  const page = await openMain([repo.dir])
  await page.getByRole('tab', { name: /Branches/ }).click()
  await page.getByTitle('Read feature without checking it out').click()
  const strip = page.getByTestId('viewed-branch')
  await expect(strip).toContainText('Viewing feature · not checked out', { timeout: 15000 })
  await strip.getByRole('button', { name: 'Switch to it' }).click()
  const dialog = page.getByRole('dialog', { name: 'Switch Branch' })
  await expect(dialog).toBeVisible()
  await expect(dialog.getByRole('combobox')).toHaveValue('feature', { timeout: 15000 })
})
